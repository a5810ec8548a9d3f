// The live state of one saved server connection, as the remote subsystem keeps and announces it
// and as the sidebar, the panes and the connection windows show it.
#pragma once

#include <QMetaType>
#include <QString>

namespace korvale {

struct ConnectionState {
  enum class Kind { connecting, connected, disconnected, reconnecting, failed };
  Kind kind = Kind::disconnected;
  qint64 attempt = 0;  // reconnecting: the retry under way, from 1
  QString reason;      // failed: shown to the user

  static ConnectionState connecting() { return {Kind::connecting, 0, {}}; }
  static ConnectionState connected() { return {Kind::connected, 0, {}}; }
  static ConnectionState disconnected() { return {Kind::disconnected, 0, {}}; }
  static ConnectionState reconnecting(qint64 attempt) { return {Kind::reconnecting, attempt, {}}; }
  static ConnectionState failed(const QString& reason) { return {Kind::failed, 0, reason}; }

  // Connected, or on the way there (a first try or a scheduled retry): Disconnect applies.
  bool isLive() const { return kind == Kind::connected || kind == Kind::connecting || kind == Kind::reconnecting; }

  friend bool operator==(const ConnectionState& a, const ConnectionState& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::reconnecting) return a.attempt == b.attempt;
    if (a.kind == Kind::failed) return a.reason == b.reason;
    return true;
  }
  friend bool operator!=(const ConnectionState& a, const ConnectionState& b) { return !(a == b); }
};

}  // namespace korvale

Q_DECLARE_METATYPE(korvale::ConnectionState)
