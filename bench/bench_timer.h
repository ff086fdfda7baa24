#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

// Runs work `runs` times and prints the median and the fastest time in ms.
template <typename Work>
double benchMedianMs(const char* name, int runs, Work&& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-58s median %9.2f ms   min %9.2f ms   (%d runs)\n", name, median, times.front(),
                runs);
    return median;
}
