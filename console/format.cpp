#include "console/format.h"
// Stub: to be written.
FormattedText FormatFixed(Real, int, int) { return FormattedText{{}, 0}; }
FormattedText FormatInteger(std::int64_t, int) { return FormattedText{{}, 0}; }
std::string_view WeekdayName(int dow) { return WeekdayNames[dow]; }
FormattedText AlignText(std::string_view, int) { return FormattedText{{}, 0}; }
