#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs of the test's own, mounted for its lifetime; only root may mount one.
class Mounted {
public:
    Mounted(const QString& at, const char* options) : path(at) {
        QDir().mkpath(at);
        mounted =
            ::getuid() == 0 && ::mount("tmpfs", QFile::encodeName(at).constData(), "tmpfs", 0, options) == 0;
    }
    ~Mounted() {
        if (mounted) ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    bool ok() const { return mounted; }

private:
    QString path;
    bool mounted = false;
};
