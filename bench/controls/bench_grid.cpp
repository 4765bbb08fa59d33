// bench_grid: the song table at the music program's scale, 50,000 rows of 12 columns.
// Fill as the song browser fills it (one row at a time), then the selection commands and a
// scroll through the whole table with a repaint per page. No other program does this job here,
// so each figure is reported against its goal: "of_goal" below 1 meets it.

#include "DizGrids.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using korvid::TDizStringGrid;

namespace {

constexpr int kRows = 50000;
constexpr int kCols = 12;

// The tags the library would hand over: one string per filled cell, made before timing.
const std::vector<std::vector<QString>>& songs() {
    static const auto table = [] {
        std::vector<std::vector<QString>> t(kRows, std::vector<QString>(11));
        for (int r = 0; r < kRows; ++r) {
            t[r][1] = QStringLiteral("Title of song %1").arg(r);
            t[r][2] = QStringLiteral("Album %1").arg(r / 12);
            t[r][3] = QStringLiteral("Artist %1").arg(r / 150);
            t[r][4] = QStringLiteral("Pop");
            t[r][5] = QStringLiteral("MPEG audio file");
            t[r][6] = QStringLiteral("Comment %1").arg(r % 97);
            t[r][7] = QStringLiteral("Rock");
            t[r][8] = QStringLiteral("Composer %1").arg(r % 311);
            t[r][9] = QString();
            t[r][10] = QString::number(r + 1000);
        }
        return t;
    }();
    return table;
}

TDizStringGrid& grid() {
    static TDizStringGrid* g = [] {
        auto* w = new TDizStringGrid;
        w->resize(900, 600);
        w->SetColCount(kCols);
        w->SetDefaultRowHeight(18);
        w->SetColWidths(0, 16);
        w->SetColWidths(10, 0);
        w->show();
        QApplication::processEvents();
        return w;
    }();
    return *g;
}

void fill(TDizStringGrid& g) {
    const auto& table = songs();
    g.Clear();
    int rows = 0;
    for (int s = 0; s < kRows; ++s) {
        ++rows;
        g.SetRowCount(rows + 1);
        g.SetRowHeights(rows, 18);
        for (int c = 1; c <= 10; ++c)
            g.SetCells(c, rows, table[s][c]);
    }
    QApplication::processEvents(); // the scroll bars follow once, and the view repaints
}

void invert(TDizStringGrid& g) {
    for (int r = 1; r < g.RowCount(); ++r)
        g.selectRowToogle(r);
    g.viewport()->update();
    QApplication::processEvents();
}

std::map<std::string, std::pair<double, double>>& figures() {
    static std::map<std::string, std::pair<double, double>> f; // name -> (ms, goal ms)
    return f;
}

// Times `work` per iteration by hand, leaving `setup` outside the clock.
template <typename Setup, typename Work>
void timed(benchmark::State& state, const char* name, double goalMs, Setup setup, Work work) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    state.counters["goal_ms"] = goalMs;
    state.counters["of_goal"] = ms / goalMs;
    figures()[name] = {ms, goalMs};
}

double& pageCount() {
    static double pages = 0;
    return pages;
}

void BM_Fill(benchmark::State& state) {
    songs();
    timed(
        state, "fill", 150, [] {}, [] { fill(grid()); });
}

void BM_SelectAll(benchmark::State& state) {
    fill(grid());
    timed(
        state, "select all", 50, [] { grid().selectRowsClear(); },
        [] {
            grid().selectRowsAll();
            QApplication::processEvents();
        });
}

void BM_Invert(benchmark::State& state) {
    fill(grid());
    // Every other row selected, so the walk both adds and removes.
    timed(
        state, "invert", 50,
        [] {
            grid().selectRowsClear();
            for (int r = 1; r < grid().RowCount(); r += 2)
                grid().selectRowToogle(r);
        },
        [] { invert(grid()); });
}

void BM_Clear(benchmark::State& state) {
    fill(grid());
    timed(
        state, "clear", 50, [] { grid().selectRowsAll(); },
        [] {
            grid().selectRowsClear();
            QApplication::processEvents();
        });
}

// The whole table page by page, each page painted at once. The goal is per page: one frame
// of a 60 Hz screen, so that paging and dragging the scroll bar never stutter.
void BM_ScrollRepaint(benchmark::State& state) {
    fill(grid());
    grid().selectRowsAll();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TDizStringGrid& g = grid();
        const int page = std::max(1, g.VisibleRowCount());
        int pages = 0;
        for (int top = g.FixedRows(); top < g.RowCount(); top += page, ++pages) {
            g.SetTopRow(top);
            g.viewport()->repaint();
        }
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        pageCount() = pages;
    }
    const double ms = total / static_cast<double>(state.iterations());
    const double perPage = ms / pageCount();
    state.counters["ms"] = ms;
    state.counters["pages"] = pageCount();
    state.counters["ms_per_page"] = perPage;
    state.counters["of_goal"] = perPage / 16.7;
    figures()["full scroll repaint"] = {ms, 0};
    figures()["repaint per page"] = {perPage, 16.7};
}

} // namespace

BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Invert)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Clear)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScrollRepaint)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nbench_grid: %d rows x %d columns (no peer for this job; figures against the goals)\n",
                kRows, kCols);
    for (const auto& [name, f] : figures()) {
        if (f.second > 0)
            std::printf("  %-20s %8.2f ms   goal < %.1f ms   %s\n", name.c_str(), f.first, f.second,
                        f.first < f.second ? "met" : "MISSED");
        else
            std::printf("  %-20s %8.1f ms   (%.0f pages; goal is per page)\n", name.c_str(), f.first,
                        pageCount());
    }
    return 0;
}
