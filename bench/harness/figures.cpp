/*
 * Reduces the runs of a figure to medians and prints them as one table row.
 */
#include "harness/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string format_value(std::optional<double> value, const std::string& unit) {
  if (!value) return "—";
  const double v = *value;
  // Keeps about three significant digits, chosen before rounding: 123.4 prints as 123, 12.34 as
  // 12.3, 1.234 as 1.23 and 0.1234 as 0.123.
  const int decimals = std::fabs(v) >= 100 ? 0 : std::fabs(v) >= 10 ? 1 : std::fabs(v) >= 1 ? 2 : 3;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f %s", decimals, v, unit.c_str());
  return text;
}

}  // namespace

std::optional<double> median(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  std::ranges::sort(samples);
  const std::size_t middle = samples.size() / 2;
  // An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

std::optional<double> median_ratio(const Figure& figure) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < figure.values.size() && i < figure.floors.size(); ++i) {
    const double value = figure.values[i];
    const double floor = figure.floors[i];
    // A run whose divisor is zero is left out. A time of 6 over a floor of 2 gives 3, and a
    // throughput of 2 against a floor of 6 gives 3 too.
    if (figure.throughput ? value > 0 : floor > 0) ratios.push_back(figure.throughput ? floor / value : value / floor);
  }
  return median(ratios);
}

void print_row(const Figure& figure) {
  const auto ratio = median_ratio(figure);
  char ratio_text[32] = "—";
  if (ratio) std::snprintf(ratio_text, sizeof ratio_text, "%.2f", *ratio);
  std::printf("| %s | %s | %s | %s | %zu | %s |\n", figure.name.c_str(),
              format_value(median(figure.values), figure.unit).c_str(),
              format_value(median(figure.floors), figure.unit).c_str(), ratio_text, figure.values.size(),
              figure.target.c_str());
  std::fflush(stdout);
}
