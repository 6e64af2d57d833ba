#pragma once

#include <QString>

#include <cstdint>

// The run log's times, in local time by the pattern below, as QDateTime writes them, made
// without a time-zone lookup per call: every attempt writes three of them. Any thread.
namespace RunlogTime {
// The pattern of those times, for QDateTime; the one place it is written.
inline const QString pattern = QStringLiteral("MM/dd/yyyy HH:mm:ss");
// Milliseconds since the epoch, now.
std::int64_t nowMs();
QString format(std::int64_t msSinceEpoch);
}  // namespace RunlogTime
