#pragma once

#include <QString>

#include <cstdint>

// The run log's times: "MM/dd/yyyy HH:mm:ss" in local time, as QDateTime writes them, made
// without a time-zone lookup per call: every attempt writes three of them. Any thread.
namespace RunlogTime {
// Milliseconds since the epoch, now.
std::int64_t nowMs();
QString format(std::int64_t msSinceEpoch);
}  // namespace RunlogTime
