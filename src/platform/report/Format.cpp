/*
 * Turns database values into the text a report shows, guided by an optional mask. FormatValue
 * chooses by the kind of value: numbers go to FormatNumber, dates to TDateTime, and text is first
 * parsed as a date or a number, whichever the mask suggests, and stays as it is when that fails.
 */
#include "platform/report/Format.h"

#include <cmath>
#include <cstdio>

namespace brl::report {

namespace {

bool IsDateFormat(const std::string& f) {
    bool quoted = false;
    for (char c : f) {
        // Either quote sign switches the state, and a letter between quotes does not make the mask
        // a date mask.
        if (c == '\'' || c == '"') quoted = !quoted;
        if (!quoted && (c == 'd' || c == 'm' || c == 'y' || c == 'h' || c == 'n')) return true;
    }
    return false;
}

std::string Shortest(double v) {
    // Whole numbers below 1e15 print in full without an exponent. The rest get 15 significant
    // digits, which hides binary residue: 0.1 + 0.2 prints as 0.3.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char b[32];
        std::snprintf(b, sizeof b, "%.0f", v);
        return b;
    }
    char b[40];
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}

}  // namespace

std::string FormatNumber(double value, const std::string& mask) {
    // The mask: literal prefix, the number part of '#', '0', ',' and '.', literal suffix.
    auto first = mask.find_first_of("#0");
    // Without a digit place the mask itself is the result and the value does not appear.
    if (first == std::string::npos) return mask;
    auto last = mask.find_last_of("#0");
    std::string prefix = mask.substr(0, first), suffix = mask.substr(last + 1);
    std::string num = mask.substr(first, last - first + 1);
    bool grouping = num.find(',') != std::string::npos;
    auto dot = num.find('.');
    int decimals = 0, minDecimals = 0;
    int minInt = 0;
    std::string intPart = dot == std::string::npos ? num : num.substr(0, dot);
    for (char c : intPart)
        if (c == '0') ++minInt;
    if (dot != std::string::npos)
        for (char c : num.substr(dot + 1)) {
            // A '#' after the last '0' is optional: "0.0#" turns 2.5 into "2.5" and 2 into "2.0".
            if (c == '0' || c == '#') ++decimals;
            if (c == '0') minDecimals = decimals;
        }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
    std::string digits = buf;
    std::string ip = digits, fp;
    if (auto p = digits.find('.'); p != std::string::npos) {
        ip = digits.substr(0, p);
        fp = digits.substr(p + 1);
    }
    while (static_cast<int>(fp.size()) > minDecimals && !fp.empty() && fp.back() == '0') fp.pop_back();
    // With no '0' before the point, "#.##" prints 0.5 as ".5"; a plain 0 would leave nothing, so a
    // single "0" is put back below.
    if (ip == "0" && minInt == 0) ip.clear();
    while (static_cast<int>(ip.size()) < minInt) ip.insert(ip.begin(), '0');
    if (grouping && ip.size() > 3) {
        std::string g;
        int n = 0;
        for (auto it = ip.rbegin(); it != ip.rend(); ++it) {
            if (n && n % 3 == 0) g.insert(g.begin(), ',');
            g.insert(g.begin(), *it);
            ++n;
        }
        ip = g;
    }
    std::string out = ip;
    if (!fp.empty()) out += "." + fp;
    if (out.empty()) out.assign(1, '0');
    // The sign follows the rounded digits, so -0.004 with "0.00" gives "0.00". It stands before
    // the prefix: -1234.5 with "$#,##0.00" gives "-$1,234.50".
    bool negative = value < 0 && std::stod(std::string(buf)) != 0;
    return (negative ? "-" : "") + prefix + out + suffix;
}

std::string FormatValue(const db::Value& v, const std::string& format) {
    using K = db::Value::Kind;
    switch (v.kind()) {
        case K::Null: return "";
        case K::Boolean: return v.ToBoolean() ? "Sí" : "No";
        case K::Integer:
        case K::Float:
        case K::Decimal:
            // A date mask says nothing about a number, so it is treated like an empty one.
            if (format.empty() || IsDateFormat(format)) return v.kind() == K::Decimal ? v.ToDecimal(v.RawScale()).ToString() : Shortest(v.ToDouble());
            return FormatNumber(v.ToDouble(), format);
        case K::Date:
        case K::DateTime:
        case K::Time: {
            TDateTime d = v.ToDateTime();
            if (!format.empty()) return d.Format(format);
            if (v.kind() == K::Time) return d.TimeText();
            // A date and time at exactly midnight prints as the date alone.
            return d.TimePart().Serial() == 0 || v.kind() == K::Date ? d.DateText() : d.DateTimeText();
        }
        case K::Text:
            if (!format.empty()) {
                if (IsDateFormat(format)) {
                    if (auto d = TDateTime::ParseDateTime(v.TextOrBytes())) return d->Format(format);
                } else if (auto dd = db::Decimal::Parse(v.TextOrBytes())) {
                    return FormatNumber(dd->ToDouble(), format);
                }
            }
            return v.TextOrBytes();
        case K::Bytes: return "";
    }
    return "";
}

}  // namespace brl::report
