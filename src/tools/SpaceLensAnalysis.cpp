#include "tools/SpaceLensAnalysis.h"

#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>

#include "platform/Dispatch.h"
#include "tools/SpaceLensScanner.h"

namespace korvale {

namespace SpaceLens {

std::vector<SpaceLensEntry> group(std::vector<SpaceLensEntry> measured) {
  std::stable_sort(measured.begin(), measured.end(),
                   [](const SpaceLensEntry& a, const SpaceLensEntry& b) { return a.size > b.size; });
  if (measured.size() <= static_cast<size_t>(maximumNamedEntries)) return measured;
  qint64 others = 0;
  for (size_t i = maximumNamedEntries; i < measured.size(); ++i) others += measured[i].size;
  measured.resize(maximumNamedEntries);
  if (others > 0) {
    SpaceLensEntry bucket;
    bucket.name = QStringLiteral("Others");
    bucket.size = others;
    bucket.color = QColor(Qt::lightGray);
    bucket.isOthers = true;
    measured.push_back(std::move(bucket));
  }
  return measured;
}

qint64 sharePercent(qint64 size, qint64 total) {
  if (total <= 0 || size <= 0) return 0;
  // 128-bit product: sizes of many petabytes times 100 would overflow 64 bits.
  return static_cast<qint64>((static_cast<__int128>(size) * 100) / total);
}

int chartHeight(int entryCount) {
  return 170 + 28 * std::min(entryCount, maximumNamedEntries) + (entryCount > maximumNamedEntries ? 20 : 0);
}

QColor randomSliceColor() {
  return QColor::fromHsvF(QRandomGenerator::global()->generateDouble(), 0.6f, 0.9f, 1.0f);
}

bool isMeasurable(const Url& url) {
  return url.isLocalFile() && !url.path().isEmpty();
}

SpaceLensResult analyze(const Url& folder, bool includeHidden, const std::atomic<bool>& cancelled, int threads) {
  SpaceLensResult result;
  if (!isMeasurable(folder)) return result;
  const SpaceLensScanner::Measurement measurement =
      SpaceLensScanner::measure(folder.path(), includeHidden, cancelled, threads);
  if (!measurement.listed) return result;
  result.listed = true;
  result.totalSize = measurement.totalSize;
  std::vector<SpaceLensEntry> entries;
  for (const SpaceLensScanner::Child& child : measurement.children) {
    if (child.size <= 0) continue;
    SpaceLensEntry entry;
    entry.name = child.name;
    entry.size = child.size;
    entry.color = randomSliceColor();
    entry.url = folder.appendingPathComponent(child.name);
    entries.push_back(std::move(entry));
  }
  result.entries = group(std::move(entries));
  return result;
}

}  // namespace SpaceLens

struct SpaceLensAnalysis::Shared {
  // The walk's own stop flag, set whenever the job is cancelled (the scanner takes an atomic).
  std::atomic<bool> cancelled{false};
};

SpaceLensAnalysis::SpaceLensAnalysis(const Url& folder, bool includeHidden, QObject* parent)
    : QObject(parent),
      folder_(folder),
      includeHidden_(includeHidden),
      job_(Job::create(QStringLiteral("Analyzing"))),
      shared_(std::make_shared<Shared>()) {
  connect(job_.get(), &Job::cancelRequested, job_.get(), [shared = shared_] { shared->cancelled = true; });
}

SpaceLensAnalysis::~SpaceLensAnalysis() {
  cancel();
}

void SpaceLensAnalysis::cancel() {
  job_->cancel();
}

bool SpaceLensAnalysis::isCancelled() const {
  return job_->isCancelled();
}

void SpaceLensAnalysis::start() {
  job_->setProgress(QStringLiteral("Analyzing..."), 0.0);
  runInBackground([shared = shared_, job = job_, folder = folder_, includeHidden = includeHidden_,
                   self = QPointer<SpaceLensAnalysis>(this)] {
    SpaceLensResult result;
    if (!shared->cancelled) result = SpaceLens::analyze(folder, includeHidden, shared->cancelled);
    runOnMain([self, job, folder, result = std::move(result)] {
      // Decided here, on the thread that cancels, so a result never overtakes its cancellation.
      if (!self || job->isCancelled()) {
        job->finish(JobResult{});
        return;
      }
      JobResult jobResult;
      if (result.listed)
        jobResult.processed.push_back(folder);
      else
        jobResult.errors.push_back(
            Error::make(QStringLiteral("SpaceLens"), 0, QStringLiteral("Access denied or empty")));
      job->setProgress(QString(), 1.0);
      job->finish(std::move(jobResult));
      Q_EMIT self->finished(result);
    });
  });
}

}  // namespace korvale

#include "moc_SpaceLensAnalysis.cpp"
