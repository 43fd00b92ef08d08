// The median of the times of repeated runs, the baseline a benchmark's
// "ratio" counter is taken against.
#ifndef KELM_BENCH_MEDIAN_H
#define KELM_BENCH_MEDIAN_H

#include <algorithm>
#include <vector>

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

#endif
