// An X server (Xvfb) of one test's own.
//
// For tests whose windows must not meet other tests' windows (the focus, key
// presses), and whose programs must not meet the server resetting: an X
// server resets when its last client leaves, and a client connecting
// meanwhile is turned away ("could not connect to display"). The server is
// kept from resetting while it lives by a connection of its own, so that the
// test's programs may come and go; it starts with the focus following the
// pointer, as a fresh server does.
#pragma once

#include <sys/types.h>

#include <string>

namespace testx {

class PrivateXServer {
public:
    explicit PrivateXServer(const std::string& screen = "1280x1024x24");
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    void* keeper_ = nullptr;  // the server's Display connection
    std::string display_;
};

}  // namespace testx
