#pragma once
// The measurement that both start-up probes make: the moment a top-level
// window has finished its first paint, and how much memory the process holds
// by then. The launcher (bench_startup) reads the line it prints.

class QWidget;

// Watches window; once its first paint has been handled and flushed, prints
// one line "first-paint-ns <CLOCK_MONOTONIC ns> rss-kib <VmRSS>" on stdout
// and quits the application.
void ReportFirstPaintAndQuit(QWidget& window);
