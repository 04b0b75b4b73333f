// The pieces of the job commands that the parent of a run (CliJob.cpp) and each probe's
// child (CliJobTarget.cpp) share.
#pragma once

#include "CliApp.h"

#include "FirmwareFile.h"
#include "Job.h"

#include <QString>
#include <QVector>

#include <optional>

namespace cli::jobs
{

// One firmware file of the job as an image placed in a bank of the device.
struct PlacedImage {
    QString file;
    zcore::FirmwareImage img;
    FlashBankRecord bank;
};

// Every firmware file of the job opened and placed in its bank of the device; false with
// why when one cannot be opened or fits no bank.
bool placeImages(App &app, const production::Job &job, const QString &device,
                 QVector<PlacedImage> *out, QString *why);
// Writes number at the job's serial place into the nearest image below it; its index, or
// -1 with why.
int serialImage(const production::Job &job, QVector<PlacedImage> &images, quint32 number,
                QString *why);
// Two images that share an address, as a text; empty when none do.
QString overlap(const QVector<PlacedImage> &images);

enum class Signature { Check, Skip };
// Loads the job and checks its signature (unless the parent did) and files; the job, or
// the exit code (reported).
std::optional<production::Job> openJob(App &app, const QString &path, bool signatureNeeded,
                                       int *code, Signature signature = Signature::Check);

// The hidden per-target command of a probe's child: job target JOB --job-sha256 HASH.
int cmdTarget(App &app);

} // namespace cli::jobs
