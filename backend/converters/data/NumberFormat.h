#pragma once

#include <string>
#include <string_view>

namespace transmuto {

// A double in its default text form: the shortest digits that read back to the same value, in
// plain notation when the decimal exponent lies in [-4, 5] and otherwise as d.ddde±XX with at
// least two exponent digits (1e+06, 1.234567e+06, 1e-05, -0). Written by hand because the rule
// (thresholds and exponent layout) is exact and no library formats doubles this way.
std::string FormatDefaultNumber(double v);
// The same, appended to `out` without allocating anything else.
void AppendDefaultNumber(std::string& out, double v);

// The default text form of the JSON number spelled `json_number` (valid JSON number grammar),
// made from its digits: when it is not zero, has at most 15 significant digits and a decimal
// exponent well inside the range of doubles, those digits are the shortest that read back to
// its double (15-digit decimals map to distinct doubles), so the bytes equal what
// AppendDefaultNumber writes for that double. Returns false, appending nothing, otherwise.
bool AppendDefaultNumberFromText(std::string& out, std::string_view json_number);

// A double as ECMAScript prints it in JSON: plain for 1e-6 <= |v| < 1e21, else exponent form
// without padding (1e+21, 1.5e-7). Integral values print without a fraction.
std::string FormatEcmaNumber(double v);
// The same, appended to `out`.
void AppendEcmaNumber(std::string& out, double v);

}  // namespace transmuto
