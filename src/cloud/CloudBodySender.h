// Sends one request whose large body comes from a file over a connection of its own, on the
// network thread of `CloudHttp`. Qt's network manager hands a request body from the reply's thread
// to its HTTP thread 16 KiB at a time, each piece a round trip between the threads, which makes a
// large upload several times slower than the link; here the body goes from the file to the socket
// in large pieces, with no more than a few MiB waiting in the socket at any time. It speaks
// HTTP/1.1 only, over TCP or over TLS verified exactly as the network manager verifies (the
// default configuration, the peer's certificate checked against the host name), and it is used
// only where no proxy applies: a request that would go through a proxy stays with the manager.
//
// The answer may come before the body ends (a server that refuses an upload need not read it):
// sending stops and the answer is the result. Every request ends exactly once, answered, failed or
// aborted, with the same texts as a request sent through the network manager.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>

#include "cloud/CloudHttp.h"

class QTcpSocket;
class QTimer;

namespace korvale {

class CloudBodySender : public QObject {
  Q_OBJECT

 public:
  // A body smaller than this goes through the network manager: the hand-off costs it little.
  static constexpr qint64 kMinimumBodyBytes = 1024 * 1024;
  // The body is read from its file in pieces of this size, and another piece is queued whenever
  // fewer than kRefillBelowBytes wait in the socket: memory stays bounded whatever the body's size.
  static constexpr qint64 kPieceBytes = 1024 * 1024;
  static constexpr qint64 kRefillBelowBytes = 2 * 1024 * 1024;

  using Done = std::function<void(CloudResponse)>;

  // Whether the request can be sent by a sender: a body of `bodySize` bytes from a file, to an
  // http or https address that no proxy serves, with headers that are plain header lines.
  static bool suits(const CloudRequest& request, qint64 bodySize);

  // Takes the opened body; `done` is called once, on this object's thread.
  CloudBodySender(const CloudRequest& request, std::unique_ptr<CloudUploadBody> body, Done done,
                  QObject* parent = nullptr);
  ~CloudBodySender() override;

  void start();
  // Stops at once: nothing more is written, the connection is dropped and the request ends aborted.
  void abort();

 private:
  enum class Phase { head, headers, body, chunkSize, chunkData, chunkEnd, trailers };

  void touch();  // restarts the idle timeout
  void connected();
  void refill();
  // The request bytes handed to the socket that have not left yet.
  qint64 waitingBytes() const;
  void bytesWritten(qint64 count);
  void encryptedBytesWritten();
  void readAnswer();
  void socketError();
  // Reads what the connection holds of the answer; true once the answer is complete.
  bool parse();
  // A line of the answer has not ended yet: fails the request when it is already longer than any
  // line of HTTP. Answers false (the answer is not complete).
  bool incompleteLine();
  bool parseHead(const QByteArray& line);
  void headersEnded();
  void takeBody(qint64 count);
  void answered();
  void failConnection(const QString& detail);
  void fail(const QString& message, bool aborted = false);
  void finish(CloudResponse response);

  CloudRequest request_;
  std::unique_ptr<CloudUploadBody> body_;
  Done done_;
  QTcpSocket* socket_ = nullptr;
  QTimer* idle_ = nullptr;
  bool finished_ = false;

  qint64 headBytes_ = 0;  // the request line and headers, written before the body
  qint64 queued_ = 0;     // body bytes handed to the socket
  qint64 written_ = 0;    // request bytes the socket has written out

  QByteArray in_;  // answer bytes not yet parsed
  Phase phase_ = Phase::head;
  CloudResponse response_;
  qint64 bodyLeft_ = -1;  // of a Content-Length body or of the current chunk; -1: to the close
  qint64 announced_ = -1;
  bool chunked_ = false;
};

}  // namespace korvale
