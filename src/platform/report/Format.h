#pragma once
// Display formats of printed values (see Layout.h): numbers with "#,##0.00"-style
// masks, dates with TDateTime patterns (Spanish month names), decimal point ".".
#include <string>

#include "platform/db/Value.h"

namespace brl::report {

std::string FormatNumber(double value, const std::string& mask);
// A value as a component prints it: NULL is empty; texts that read as dd/mm/yyyy
// take a date format.
std::string FormatValue(const db::Value& value, const std::string& format);

}  // namespace brl::report
