#pragma once

#include <QString>

// The texts of a download attempt's "Status" and of "dlStatus", each named once.
namespace AttemptStatus {
inline const QString CONNECTING = QStringLiteral("Connecting");
inline const QString DOWNLOADING = QStringLiteral("Downloading");
inline const QString COMPLETE = QStringLiteral("Complete");
inline const QString SKIPPED = QStringLiteral("Skipped");
inline const QString STOPPED = QStringLiteral("Stopped");
// "dlStatus" after an I/O failure and after every abandoned attempt.
inline const QString ERROR = QStringLiteral("Error");
inline const QString CONNECT_TIMEOUT = QStringLiteral("Connect timeout after 10 sec");
inline const QString DOWNLOAD_TIMEOUT = QStringLiteral("Download timeout after 10 sec");
// A whole product whose file is no longer to be found: it does not count as downloaded.
inline const QString FILE_REMOVED = QStringLiteral("The product file was removed");
inline const QString FILE_LOST = QStringLiteral("The product file was moved and cannot be found");
}  // namespace AttemptStatus
