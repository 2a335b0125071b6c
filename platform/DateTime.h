// Dates as the class library has them: a double counting days since
// 30 December 1899, the time of day as its fraction, local time.
#pragma once

#include <cstdint>
#include <string>

typedef double TDateTime;

// The days between 1 January 0001 and 30 December 1899.
constexpr int DateDelta = 693594;

// The program-wide short date format, "d", "dd", "m", "mm", "yy" and
// "yyyy" standing for the fields and "/" for the locale's date separator.
extern std::string ShortDateFormat;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1 to 9999, months 1 to 12, days within the month.
bool TryEncodeDate(int year, int month, int day, TDateTime& date);
TDateTime EncodeDate(int year, int month, int day); // raises EConvertError
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
TDateTime EncodeTime(int hour, int min, int sec, int msec); // raises EConvertError
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);

// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime date);

// The date alone in ShortDateFormat.
std::string DateToStr(TDateTime date);
// The time of day in the locale's long time format.
std::string TimeToStr(TDateTime time);
// The date, a blank and the time; the time is left out at midnight exactly.
std::string DateTimeToStr(TDateTime dateTime);

// Reading back; a text that is not a date or a time raises EConvertError
// with "'%s' n'est pas une date correcte" (or "... une heure correcte").
bool TryStrToDate(const std::string& s, TDateTime& date);
TDateTime StrToDate(const std::string& s);
bool TryStrToTime(const std::string& s, TDateTime& time);
TDateTime StrToTime(const std::string& s);
bool TryStrToDateTime(const std::string& s, TDateTime& dateTime);
TDateTime StrToDateTime(const std::string& s);

// As TryStrToDate and TryStrToDateTime, with the date separators that any
// locale writes ("/", "." and "-", and the one in force) taken alike, the
// same one between both pairs of fields: the readers of the settings file
// and of the recovery answer, so that a start under another locale reads
// what the last one wrote.
bool TryStrToDateAnyLocale(const std::string& s, TDateTime& date);
bool TryStrToDateTimeAnyLocale(const std::string& s, TDateTime& dateTime);
