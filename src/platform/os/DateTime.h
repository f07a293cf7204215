#pragma once
// TDateTime: days since 1899-12-30 with the time of day as the fraction.
// Texts use fixed formats and Spanish month names, never the process locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brl {

class TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double serial) : serial_(serial) {}

    static TDateTime FromDate(int year, int month, int day);  // throws std::invalid_argument
    static TDateTime FromDateTime(int year, int month, int day, int hour, int minute, int second = 0,
                                  int msec = 0);
    static TDateTime FromTime(int hour, int minute, int second = 0, int msec = 0);
    static bool IsValidDate(int year, int month, int day);
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);
    // The computer's local date and time.
    static TDateTime Now();
    // The date and time in UTC.
    static TDateTime NowUtc();
    static TDateTime Today();

    constexpr double Serial() const { return serial_; }
    void DecodeDate(int& year, int& month, int& day) const;
    void DecodeTime(int& hour, int& minute, int& second, int& msec) const;
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    // 1 = Sunday .. 7 = Saturday.
    int DayOfWeek() const;
    // 1 = Monday .. 7 = Sunday.
    int DayOfTheWeek() const;
    int DayOfYear() const;

    TDateTime DatePart() const;
    TDateTime TimePart() const;
    TDateTime AddDays(double days) const { return TDateTime(serial_ + days); }
    TDateTime AddMonths(int months) const;  // keeps the day, limited to the month's last day
    TDateTime AddYears(int years) const { return AddMonths(12 * years); }
    TDateTime AddSeconds(double seconds) const;
    TDateTime AddMinutes(double minutes) const { return AddSeconds(minutes * 60); }

    // Milliseconds since midnight and whole days, as the engine compares them.
    int64_t TotalMilliseconds() const;
    static TDateTime FromTotalMilliseconds(int64_t ms);

    // "dd/mm/yyyy", "hh:nn:ss", "dd/mm/yyyy hh:nn:ss".
    std::string DateText() const;
    std::string TimeText(bool seconds = true) const;
    std::string DateTimeText() const;
    // A small pattern language: dd, d, mm, m, mmm, mmmm (Spanish names), yy, yyyy,
    // hh, h, nn, n, ss, s, zzz; anything else literally; text in quotes literally.
    std::string Format(std::string_view pattern) const;

    // Parses "dd/mm/yyyy" (also d/m/yyyy and "-" as separator), optionally followed
    // by " hh:nn[:ss]".
    static std::optional<TDateTime> ParseDate(std::string_view text);
    static std::optional<TDateTime> ParseDateTime(std::string_view text);
    // "hh:nn[:ss]".
    static std::optional<TDateTime> ParseTime(std::string_view text);
    // "yyyy-mm-dd" with an optional "Thh:nn:ss" (ISO form used by XML documents).
    static std::optional<TDateTime> ParseIso(std::string_view text);
    std::string IsoText(bool withTime = true) const;

    friend constexpr bool operator==(TDateTime a, TDateTime b) { return a.serial_ == b.serial_; }
    friend constexpr auto operator<=>(TDateTime a, TDateTime b) { return a.serial_ <=> b.serial_; }
    friend constexpr double operator-(TDateTime a, TDateTime b) { return a.serial_ - b.serial_; }

private:
    double serial_ = 0.0;
};

// Spanish month names, lower case ("enero" .. "diciembre"); month 1..12.
std::string NombreMes(int month);
std::string NombreMesCorto(int month);
// Spanish weekday names, lower case, 1 = Sunday.
std::string NombreDia(int dayOfWeek);

}  // namespace brl
