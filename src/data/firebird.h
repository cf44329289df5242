#pragma once

#include <QString>

namespace valdoria::data {

// The Firebird client reads its configuration from the folder named by the FIREBIRD environment
// variable. The checkout keeps a private one so that its embedded engine runs in SuperClassic mode
// (several processes may open the same database file, as the TEF program does with ours) without
// touching the system installation.
struct FirebirdRoot {
    // Writes firebird.conf and links the engine's plugins under `folder`; `port` is the port a
    // server started on this root listens to (loopback only). Returns an error text or empty.
    static QString prepare(const QString& folder, int port = 3050);
    // Points this process at `folder` unless FIREBIRD is set already. Must run before the first
    // connection is opened.
    static void use(const QString& folder);
    // Sets the password of the SYSDBA account in the root's security database, for a server
    // started on this root. Returns an error text or empty.
    static QString setAdminPassword(const QString& folder, const QString& password);
};

// Creates an empty database file with the UTF8 character set through the client library.
// `database` is a plain path (embedded engine) or host[/port]:path. Returns an error text or empty.
QString createDatabase(const QString& database, const QString& user, const QString& password);

} // namespace valdoria::data
