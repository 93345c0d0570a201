/*
 * Turns a date into the stamp's text. The locale's own short date is used when code page 936 can
 * write all of it. Otherwise the short date format is walked piece by piece (quoted text, runs of
 * one field letter, other literal text) and rebuilt with ASCII digits. Characters the code page
 * lacks are then dropped one by one.
 */
#include "updater/stamp_date.h"

#include "platform/codepage.h"

namespace updater {

namespace {

bool IsWritable(const QString& text) { return platform::IsCp936Writable(text.toStdString()); }

// Tests each code point on its own, so one unwritable character, such as a right-to-left mark,
// drops only itself.
QString WritablePart(const QString& text) {
    QString kept;
    for (char32_t c : text.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (IsWritable(character)) kept += character;
    }
    return kept;
}

// The width pads with zeros: Number(7, 2) gives "07", while width 1 leaves 7 as "7".
QString Number(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// One run of a field letter in ASCII digits; empty for a weekday name.
QString Field(QChar letter, qsizetype run, QDate date) {
    // Runs of 3 or more "d" are weekday names and give nothing. "MMM" gets width 1, so March gives
    // "3".
    if (letter == u'y') return run == 2 ? Number(date.year() % 100, 2) : Number(date.year(), 4);
    if (letter == u'M') return Number(date.month(), run == 2 ? 2 : 1);
    return run <= 2 ? Number(date.day(), static_cast<int>(run)) : QString();
}

// The quoted text that starts at `pos` (on its opening quote), with "''" standing for
// one quote, inside quotes and out; `pos` moves past the closing quote.
QString QuotedText(const QString& format, qsizetype& pos) {
    QString text;
    ++pos;
    // A quote right after the opening one is the "''" pair outside quotes: one literal quote.
    if (pos < format.size() && format[pos] == u'\'') {
        ++pos;
        return QStringLiteral("'");
    }
    while (pos < format.size()) {
        if (format[pos] == u'\'') {
            if (pos + 1 < format.size() && format[pos + 1] == u'\'') {
                text += u'\'';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        text += format[pos++];
    }
    return text;
}

bool IsFieldLetter(QChar c) { return c == u'y' || c == u'M' || c == u'd'; }

// Example: "dd.MM.yyyy" on 5 March 2024 gives "05", ".", "03", ".", "2024", which makes
// "05.03.2024".
QString AsciiDigitsDate(const QString& format, QDate date) {
    QString out;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const QChar c = format[pos];
        qsizetype end = pos + 1;
        if (c == u'\'') {
            // QuotedText has already moved `pos` past the closing quote, so the shared advance
            // below is skipped.
            out += WritablePart(QuotedText(format, pos));
            continue;
        }
        if (IsFieldLetter(c)) {
            while (end < format.size() && format[end] == c) ++end;
            out += Field(c, end - pos, date);
        } else {
            while (end < format.size() && format[end] != u'\'' && !IsFieldLetter(format[end])) ++end;
            out += WritablePart(format.mid(pos, end - pos));
        }
        pos = end;
    }
    return out;
}

}  // namespace

QString StampDateText(const QString& localeText, const QString& format, QDate date) {
    return IsWritable(localeText) ? localeText : AsciiDigitsDate(format, date);
}

QString StampDate(const QLocale& locale, QDate date) {
    return StampDateText(locale.toString(date, QLocale::ShortFormat), locale.dateFormat(QLocale::ShortFormat), date);
}

}  // namespace updater
