#include "Job.h"

#include "Ledger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace production
{

namespace
{

constexpr qint64 kMaxJobBytes = 1 << 20;

// A number in a job: a JSON number, or a text in decimal or 0x hex.
bool hexNumber(const QJsonValue &v, quint64 max, quint64 *out)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d < 0 || d > double(max) || d != double(quint64(d)))
            return false;
        *out = quint64(d);
        return true;
    }
    return v.isString() && parseNumber(v.toString(), max, out);
}

// FIELD: VALUE pairs of an object whose values are texts.
bool fieldObject(const QJsonValue &v, const QString &key, QVector<std::pair<QString, QString>> *out,
                 QString *error)
{
    if (v.isUndefined())
        return true;
    if (!v.isObject()) {
        *error = Job::tr("\"%1\" takes an object of field names and values").arg(key);
        return false;
    }
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!it.value().isString()) {
            *error = Job::tr("\"%1\": the value of %2 must be a text").arg(key, it.key());
            return false;
        }
        out->append({it.key(), it.value().toString()});
    }
    return true;
}

} // namespace

const QStringList &Job::stepOrder()
{
    static const QStringList order = {QStringLiteral("erase"),  QStringLiteral("program"),
                                      QStringLiteral("verify"), QStringLiteral("options"),
                                      QStringLiteral("mcc"),    QStringLiteral("lock"),
                                      QStringLiteral("run")};
    return order;
}

std::optional<Job> Job::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = tr("Cannot read the job %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    if (f.size() > kMaxJobBytes) {
        *error = tr("The job %1 is larger than 1 MiB").arg(path);
        return std::nullopt;
    }
    return parse(f.read(kMaxJobBytes), QFileInfo(path).absoluteFilePath(), error);
}

std::optional<Job> Job::parse(const QByteArray &bytes, const QString &path, QString *error)
{
    auto bad = [&](const QString &why) {
        *error = tr("Job %1: %2").arg(QFileInfo(path).fileName(), why);
        return std::nullopt;
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError)
        return bad(tr("not JSON (%1 at byte %2)").arg(pe.errorString()).arg(pe.offset));
    if (!doc.isObject())
        return bad(tr("not a JSON object"));
    const QJsonObject o = doc.object();
    static const QSet<QString> known = {
        QStringLiteral("zelvo_job"),     QStringLiteral("comment"),
        QStringLiteral("device"),        QStringLiteral("interface"),
        QStringLiteral("speed"),         QStringLiteral("jobs"),
        QStringLiteral("child_timeout"), QStringLiteral("firmware"),
        QStringLiteral("options"),       QStringLiteral("mcc"),
        QStringLiteral("lock"),          QStringLiteral("confirm_level2"),
        QStringLiteral("unlock"),        QStringLiteral("serial"),
        QStringLiteral("steps"),         QStringLiteral("erase"),
        QStringLiteral("verify"),        QStringLiteral("ledger"),
        QStringLiteral("fields")};
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!known.contains(it.key()))
            return bad(tr("unknown key \"%1\"").arg(it.key()));
    if (o.value(QLatin1String("zelvo_job")).toInt(-1) != 1)
        return bad(tr("\"zelvo_job\" must be 1 (the format of this program)"));

    Job j;
    j.path = path;
    j.bytes = bytes;
    j.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const QDir dir = QFileInfo(path).absoluteDir();

    j.device = o.value(QLatin1String("device")).toString();
    if (j.device.isEmpty())
        return bad(tr("\"device\" names the part number"));
    if (o.contains(QLatin1String("interface"))) {
        j.interfaceName = o.value(QLatin1String("interface")).toString();
        if (!QStringList{QStringLiteral("SWD"), QStringLiteral("JTAG"), QStringLiteral("cJTAG")}
                 .contains(j.interfaceName))
            return bad(tr("\"interface\" takes SWD, JTAG or cJTAG"));
    }
    quint64 n = 0;
    if (o.contains(QLatin1String("speed"))) {
        if (!hexNumber(o.value(QLatin1String("speed")), 100000, &n))
            return bad(tr("\"speed\" takes kHz from 0 to 100000"));
        j.speedKHz = int(n);
    }
    if (o.contains(QLatin1String("jobs"))) {
        if (!hexNumber(o.value(QLatin1String("jobs")), 1024, &n) || n == 0)
            return bad(tr("\"jobs\" takes a number from 1 to 1024"));
        j.jobs = int(n);
    }
    if (o.contains(QLatin1String("child_timeout"))) {
        if (!hexNumber(o.value(QLatin1String("child_timeout")), 86400, &n) || n == 0)
            return bad(tr("\"child_timeout\" takes seconds from 1 to 86400"));
        j.childTimeoutS = int(n);
    }

    const QJsonArray files = o.value(QLatin1String("firmware")).toArray();
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject f = files[i].toObject();
        JobFirmware fw;
        fw.file = f.value(QLatin1String("file")).toString();
        if (fw.file.isEmpty())
            return bad(tr("firmware %1 has no \"file\"").arg(i + 1));
        fw.path = QDir::cleanPath(dir.absoluteFilePath(fw.file));
        fw.sha256 = QByteArray::fromHex(f.value(QLatin1String("sha256")).toString().toLatin1());
        if (fw.sha256.size() != 32 || f.value(QLatin1String("sha256")).toString().size() != 64)
            return bad(tr("firmware %1 needs \"sha256\", 64 hex digits").arg(fw.file));
        if (f.contains(QLatin1String("addr"))) {
            if (!hexNumber(f.value(QLatin1String("addr")), 0xFFFFFFFFull, &n))
                return bad(tr("firmware %1: \"addr\" takes a 32-bit address").arg(fw.file));
            fw.hasAddr = true;
            fw.addr = quint32(n);
        }
        for (auto it = f.begin(); it != f.end(); ++it)
            if (it.key() != QLatin1String("file") && it.key() != QLatin1String("sha256") &&
                it.key() != QLatin1String("addr"))
                return bad(tr("firmware %1: unknown key \"%2\"").arg(fw.file, it.key()));
        j.firmware << fw;
    }

    if (!fieldObject(o.value(QLatin1String("options")), QStringLiteral("options"), &j.options,
                     error) ||
        !fieldObject(o.value(QLatin1String("mcc")), QStringLiteral("mcc"), &j.mcc, error))
        return bad(*error);
    for (const auto &p : j.options)
        if (p.first == QLatin1String("RDP"))
            return bad(tr("the read protection is set by \"lock\", the last step, not by "
                          "\"options\""));

    j.lockLevel = o.value(QLatin1String("lock")).toString();
    if (!j.lockLevel.isEmpty() && j.lockLevel != QLatin1String("Level 1") &&
        j.lockLevel != QLatin1String("Level 2"))
        return bad(tr("\"lock\" takes \"Level 1\" or \"Level 2\""));
    j.confirmLevel2 = o.value(QLatin1String("confirm_level2")).toBool(false);
    if (j.lockLevel == QLatin1String("Level 2") && !j.confirmLevel2)
        return bad(tr("\"lock\": \"Level 2\" locks the debugger out for good and needs "
                      "\"confirm_level2\": true"));
    j.unlock = o.value(QLatin1String("unlock")).toBool(false);

    if (o.contains(QLatin1String("serial"))) {
        const QJsonObject s = o.value(QLatin1String("serial")).toObject();
        j.serial.enabled = true;
        if (!hexNumber(s.value(QLatin1String("at")), 0xFFFFFFFCull, &n))
            return bad(tr("\"serial\": \"at\" takes the address of the number"));
        j.serial.at = quint32(n);
        if (!hexNumber(s.value(QLatin1String("start")), 0xFFFFFFFFull, &n))
            return bad(tr("\"serial\": \"start\" takes the first number"));
        j.serial.plan.start = quint32(n);
        if (s.contains(QLatin1String("step"))) {
            if (!hexNumber(s.value(QLatin1String("step")), 0xFFFFFFFFull, &n) || n == 0)
                return bad(tr("\"serial\": \"step\" takes a number from 1"));
            j.serial.plan.step = quint32(n);
        }
        const QString state = s.value(QLatin1String("state")).toString();
        if (!state.isEmpty())
            j.serial.plan.stateFile = QDir::cleanPath(dir.absoluteFilePath(state));
    }

    if (o.contains(QLatin1String("ledger"))) {
        j.ledger = o.value(QLatin1String("ledger")).toString();
        LedgerAddress address;
        QString why;
        if (j.ledger.isEmpty())
            return bad(tr("\"ledger\" takes a SQLite file or a postgresql:// address"));
        if (!LedgerAddress::parse(j.ledgerAddress(), &address, &why))
            return bad(tr("\"ledger\": %1").arg(why));
    }
    if (o.contains(QLatin1String("fields"))) {
        const QJsonValue fields = o.value(QLatin1String("fields"));
        if (!fields.isArray())
            return bad(tr("\"fields\" lists the ledger's values as POOL@ADDR or POOL@UsrDatas"));
        QSet<QString> pools;
        for (const QJsonValue &v : fields.toArray()) {
            JobField f;
            if (!JobField::parse(v.toString(), &f))
                return bad(tr("\"fields\" takes POOL@ADDR or POOL@OPTIONFIELD, not \"%1\"")
                               .arg(v.isString() ? v.toString() : QStringLiteral("?")));
            if (pools.contains(f.pool))
                return bad(tr("\"fields\": the pool %1 is named twice").arg(f.pool));
            pools.insert(f.pool);
            j.fields << f;
        }
    }
    if (j.serial.enabled && (!j.fields.isEmpty() || !j.ledger.isEmpty()))
        return bad(tr("with a ledger the serial number is a field of \"fields\" "
                      "(serial@ADDR), not \"serial\""));

    const QJsonValue steps = o.value(QLatin1String("steps"));
    if (!steps.isArray() || steps.toArray().isEmpty())
        return bad(tr("\"steps\" lists the steps: %1").arg(stepOrder().join(QStringLiteral(", "))));
    int last = -1;
    for (const QJsonValue &v : steps.toArray()) {
        const int at = stepOrder().indexOf(v.toString());
        if (at < 0)
            return bad(tr("unknown step \"%1\" (steps: %2)")
                           .arg(v.toString(), stepOrder().join(QStringLiteral(", "))));
        if (at <= last)
            return bad(tr("\"steps\" must follow the order %1")
                           .arg(stepOrder().join(QStringLiteral(", "))));
        last = at;
        j.steps << v.toString();
    }
    if ((j.has(QStringLiteral("program")) || j.has(QStringLiteral("verify"))) &&
        j.firmware.isEmpty())
        return bad(tr("the steps program and verify need \"firmware\""));
    if (j.has(QStringLiteral("lock")) != !j.lockLevel.isEmpty())
        return bad(tr("the step lock and \"lock\" go together"));
    if (j.has(QStringLiteral("options")) == j.options.isEmpty())
        return bad(tr("the step options and \"options\" go together"));
    if (j.has(QStringLiteral("mcc")) == j.mcc.isEmpty())
        return bad(tr("the step mcc and \"mcc\" go together"));
    if (j.serial.enabled && !j.has(QStringLiteral("program")))
        return bad(tr("a serial number is written by the step program"));
    if (!j.fields.isEmpty() && !j.has(QStringLiteral("program")))
        return bad(tr("the ledger's fields are written by the step program"));

    if (o.contains(QLatin1String("erase"))) {
        j.eraseKind = o.value(QLatin1String("erase")).toString();
        if (!QStringList{QStringLiteral("sectors"), QStringLiteral("bank"), QStringLiteral("chip"),
                         QStringLiteral("auto")}
                 .contains(j.eraseKind))
            return bad(tr("\"erase\" takes sectors, bank, chip or auto"));
    }
    if (o.contains(QLatin1String("verify"))) {
        j.verifyKind = o.value(QLatin1String("verify")).toString();
        if (j.verifyKind != QLatin1String("crc") && j.verifyKind != QLatin1String("readback"))
            return bad(tr("\"verify\" takes crc or readback"));
    }
    return j;
}

QString Job::ledgerAddress() const
{
    if (ledger.isEmpty() || ledger.startsWith(QLatin1String("postgres")))
        return ledger;
    return QDir::cleanPath(QFileInfo(path).absoluteDir().absoluteFilePath(ledger));
}

QString JobField::place() const
{
    if (!option.isEmpty())
        return option;
    return QStringLiteral("0x") + QStringLiteral("%1").arg(addr, 8, 16, QLatin1Char('0')).toUpper();
}

QString JobField::text() const
{
    return pool + QLatin1Char('@') + place();
}

bool JobField::parse(const QString &text, JobField *out)
{
    const int at = text.lastIndexOf(QLatin1Char('@'));
    if (at <= 0)
        return false;
    const QString place = text.mid(at + 1);
    JobField f;
    f.pool = text.left(at);
    quint64 addr = 0;
    if (parseNumber(place, 0xFFFFFFFFull, &addr))
        f.addr = quint32(addr);
    else if (!place.isEmpty() && place[0].isLetter())
        f.option = place;
    else
        return false;
    *out = f;
    return true;
}

QByteArray Job::fileSha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return QByteArray();
    return h.result();
}

bool Job::checkFiles(QString *error) const
{
    for (const JobFirmware &fw : firmware) {
        if (!QFileInfo(fw.path).isFile()) {
            *error = tr("The firmware file %1 of the job is missing").arg(fw.path);
            return false;
        }
        if (fileSha256(fw.path) != fw.sha256) {
            *error = tr("The firmware file %1 is not the one the job names: its SHA-256 differs")
                         .arg(fw.path);
            return false;
        }
    }
    return true;
}

bool CounterSerialSource::take(int count, QVector<quint32> *numbers, QString *error)
{
    return SerialNumberStore::take(plan, count, numbers, error);
}

qint64 CounterSerialSource::peek(QString *error)
{
    if (plan.stateFile.isEmpty() || !QFileInfo::exists(plan.stateFile))
        return plan.start;
    const qint64 n = SerialNumberStore::next(plan.stateFile, error);
    return n < 0 ? -1 : qMax<qint64>(n, plan.start);
}

std::unique_ptr<SerialSource> serialSourceFor(const Job &job)
{
    return std::make_unique<CounterSerialSource>(job.serial.plan);
}

} // namespace production
