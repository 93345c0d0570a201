#pragma once
// The date in the stamp of the first update: the user's short date, in a form that
// code page 936 can write.

#include <QDate>
#include <QLocale>
#include <QString>

namespace updater {

// `localeText` when code page 936 can write all of it. Otherwise (Arabic-Indic or
// Persian digits, a right-to-left mark, ...) the date's year, month and day in ASCII
// digits, laid out by `format` (QLocale's date format syntax): "yy" is the year's last
// two digits, any other run of "y" the whole year; "MM" and "dd" are padded to two
// digits, "M" and "d" are not; a month name ("MMM", "MMMM") becomes the month's
// number and a weekday name ("ddd", "dddd") is left out; literal text, quoted or not,
// stays, but for the characters code page 936 has not.
QString StampDateText(const QString& localeText, const QString& format, QDate date);

// `date` in the locale's short date format, as the stamp holds it.
QString StampDate(const QLocale& locale, QDate date);

}  // namespace updater
