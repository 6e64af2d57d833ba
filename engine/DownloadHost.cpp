/*
 * Defines the two run counters, completed products and bytes, both starting at zero.
 */
#include "engine/DownloadHost.h"

std::atomic<std::int32_t> DownloadHost::totalProducts{0};
std::atomic<std::int64_t> DownloadHost::totalBytes{0};
