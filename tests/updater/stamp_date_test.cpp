#include "updater/stamp_date.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

using updater::StampDate;
using updater::StampDateText;

namespace {

const QDate kDate(2024, 3, 5);

struct LocaleCase {
    const char* locale;
    const char* text;
};

// Locales whose short date code page 936 can write keep it; the others (Arabic-Indic,
// Persian, Bengali, Burmese, Devanagari digits; the right-to-left marks of Arabic
// dates) come out in ASCII digits in their own order and with their own separators.
TEST(StampDate, ShortDateOfALocale) {
    const LocaleCase cases[] = {
        {"zh_CN", "2024/3/5"},   {"en_US", "3/5/24"},      {"de_DE", "05.03.24"},  {"ja_JP", "2024/03/05"},
        {"ru_RU", "05.03.2024"}, {"bg_BG", "5.03.24 г."}, {"ko_KR", "24. 3. 5."}, {"el_GR", "5/3/24"},
        {"ar_EG", "5/3/2024"},   {"ar_AE", "5/3/2024"},    {"fa_IR", "2024/3/5"},  {"ps_AF", "2024/3/5"},
        {"bn_BD", "5/3/24"},     {"my_MM", "05-03-24"},    {"ne_NP", "24/3/5"},    {"ckb_IQ", "2024-03-05"},
    };
    for (const LocaleCase& c : cases) EXPECT_EQ(StampDate(QLocale(c.locale), kDate), QString::fromUtf8(c.text)) << c.locale;
}

struct FormatCase {
    const char* format;
    QDate date;
    const char* text;
};

TEST(StampDate, FallbackLaysOutTheFieldsByTheFormat) {
    const QDate late(2009, 11, 25);
    const FormatCase cases[] = {
        {"yyyy-M-d", kDate, "2024-3-5"},
        {"d‏/M‏/yyyy", kDate, "5/3/2024"},  // right-to-left marks dropped
        {"dd.MM.yy", kDate, "05.03.24"},
        {"dd.MM.yy", late, "25.11.09"},
        {"M/d/yy", late, "11/25/09"},
        {"yy. M. d.", kDate, "24. 3. 5."},
        {"d MMM yyyy", kDate, "5 3 2024"},
        {"d MMMM yyyy", late, "25 11 2009"},
        {"dddd d", kDate, " 5"},
        {"yyyy'年'M'月'd'日'", kDate, "2024年3月5日"},
        {"yyyy년 M월 d일", kDate, "2024 3 5"},
        {"d.MM.yy 'г'.", kDate, "5.03.24 г."},
        {"'d''y' d", kDate, "d'y 5"},
        {"''d", kDate, "'5"},
        {"d 'open", kDate, "5 open"},
        {"", kDate, ""},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(StampDateText(QString::fromUtf8("٥‏/٣‏/٢٠٢٤"), QString::fromUtf8(c.format), c.date),
                  QString::fromUtf8(c.text))
            << c.format;
    }
}

TEST(StampDate, TextThatCodePage936CanWriteIsKeptAsItIs) {
    for (const char* text : {"2024/3/5", "5.03.24 г.", "2024年3月5日", "Ｍａｒ 5"})
        EXPECT_EQ(StampDateText(QString::fromUtf8(text), "yyyy-M-d", kDate), QString::fromUtf8(text));
}

// Whatever the locale, the stamp can be written; only where the locale's own text
// cannot be does it change, and then to ASCII digits.
TEST(StampDate, EveryLocaleGivesTextCodePage936CanWrite) {
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    ASSERT_GT(locales.size(), 100);
    int changed = 0;
    for (const QLocale& locale : locales) {
        const QString own = locale.toString(kDate, QLocale::ShortFormat);
        const QString text = StampDate(locale, kDate);
        EXPECT_TRUE(platform::IsCp936Writable(text.toStdString())) << locale.name().toStdString();
        if (platform::IsCp936Writable(own.toStdString())) {
            EXPECT_EQ(text, own) << locale.name().toStdString();
            continue;
        }
        ++changed;
        for (QChar c : text) {
            if (c.isDigit()) {
                EXPECT_TRUE(c >= u'0' && c <= u'9') << locale.name().toStdString();
            }
        }
        EXPECT_TRUE(text.contains(u'5') && text.contains(u'3') && text.contains(QStringLiteral("24")))
            << locale.name().toStdString() << " " << text.toStdString();
    }
    EXPECT_GT(changed, 0);
}

}  // namespace
