#pragma once

#include <stdexcept>

// A failure of the network or of a file; the message is the text to show.
class IOException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A transfer cut loose on purpose: by abort() or by the interrupt check.
class InterruptedIOException : public IOException {
public:
    using IOException::IOException;
};
