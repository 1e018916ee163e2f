#pragma once
// What a benchmark's child process reports: "figure NAME VALUE" lines on its
// standard output, and the best and worst of each figure over the runs.

#include <QByteArray>
#include <QList>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <map>
#include <string>
#include <utility>

// The figures among a child's output lines.
inline std::map<std::string, double> figuresIn(const QByteArray &output)
{
    std::map<std::string, double> figures;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "figure")
            figures[parts[1].toStdString()] = parts[2].toDouble();
    }
    return figures;
}

// The best and worst of each figure over a benchmark's runs.
class FigureRanges
{
public:
    void add(const std::map<std::string, double> &run)
    {
        for (const auto &[name, value] : run) {
            auto [it, inserted] = m_ranges.try_emplace(name, value, value);
            it->second.first = std::min(it->second.first, value);
            it->second.second = std::max(it->second.second, value);
        }
    }
    // As the benchmark's counters: NAME the worst, NAME_min the best.
    void report(benchmark::State &state) const
    {
        for (const auto &[name, range] : m_ranges) {
            state.counters[name] = range.second;
            state.counters[name + "_min"] = range.first;
        }
    }
    double best(const std::string &name) const { return m_ranges.count(name) ? m_ranges.at(name).first : 0; }
    double worst(const std::string &name) const { return m_ranges.count(name) ? m_ranges.at(name).second : 0; }
    // Each figure's best and worst, by name.
    const std::map<std::string, std::pair<double, double>> &ranges() const { return m_ranges; }

private:
    std::map<std::string, std::pair<double, double>> m_ranges;
};
