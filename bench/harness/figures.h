#pragma once

#include <optional>
#include <string>
#include <vector>

// One row of the table: a figure measured in several runs, each run beside
// its own floor, so that the ratio of a run cancels the load of that moment.
struct Figure {
  std::string name;
  std::string unit;    // of the figure and its floor
  std::string target;  // as reported, never asserted
  std::vector<double> values;
  std::vector<double> floors;  // one per value, measured in the same run
  bool throughput = false;     // more is better: the ratio is floor/value

  void add(double value, double floor) {
    values.push_back(value);
    floors.push_back(floor);
  }
};

std::optional<double> median(std::vector<double> samples);

// The median of the runs' costs against their floors (figure/floor, or
// floor/figure for a throughput), so above 1 is costlier than the floor;
// nothing when no run had a ratio to give.
std::optional<double> median_ratio(const Figure& figure);

void print_row(const Figure& figure);
