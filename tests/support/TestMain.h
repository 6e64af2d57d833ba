#pragma once

#include <chrono>
#include <functional>

// Runs the GUI event loop until the condition holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(30));
