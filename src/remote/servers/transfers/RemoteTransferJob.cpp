#include "remote/servers/transfers/RemoteTransferJob.h"

#include <QFileInfo>
#include <atomic>
#include <memory>

#include "platform/Dispatch.h"

namespace korvale {

JobPtr startRemoteTransferJob(const RemoteFileProviderPtr& provider, RemoteTransferDirection direction,
                              const QString& from, const QString& to) {
  const bool down = direction == RemoteTransferDirection::download;
  JobPtr job = Job::create(down ? QStringLiteral("Downloading") : QStringLiteral("Uploading"));
  const QString name = down ? from.section(u'/', -1, -1, QString::SectionSkipEmpty) : QFileInfo(from).fileName();
  const QString message =
      (down ? QStringLiteral("Downloading \u201c%1\u201d\u2026") : QStringLiteral("Uploading \u201c%1\u201d\u2026"))
          .arg(name);
  job->setProgress(message, -1.0);
  // The providers stop their tool when this flag is set; the job's Cancel sets it.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  QObject::connect(job.get(), &Job::cancelRequested, job.get(), [cancel] { cancel->store(true); });
  runInBackground([job, provider, down, from, to, message, cancel] {
    auto progress = [&](double fraction) { job->setProgress(message, fraction); };
    const RemoteOutcome outcome = down ? provider->download(from, to, progress, cancel.get())
                                       : provider->upload(from, to, progress, cancel.get());
    JobResult result;
    if (!outcome)
      result.processed.push_back(down ? Url::fromLocalFile(to) : Url::make(provider->scheme(), provider->host(), to));
    else if (cancel->load())
      result.cancelled = true;  // a transfer that finished before Cancel arrived still counts
    else
      result.errors.push_back(
          Error::make(kRemoteTransferErrorDomain, static_cast<int>(outcome->kind()), outcome->description()));
    job->finish(std::move(result));
  });
  return job;
}

}  // namespace korvale
