#include "CliLedger.h"

#include "CliApp.h"
#include "FieldFormat.h"
#include "Job.h"
#include "LedgerReport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace cli
{

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("ZelvoCli", text);
}
} // namespace

bool LedgerUnit::wanted(const App &app)
{
    return app.parser.isSet(QStringLiteral("ledger-unit"));
}

int LedgerUnit::open(App &app)
{
    bool ok = false;
    const qint64 id = app.parser.value(QStringLiteral("ledger-unit")).toLongLong(&ok);
    if (!ok || id < 0 || !app.parser.isSet(QStringLiteral("ledger")))
        return app.usage(tr("--ledger-unit takes a unit number and needs --ledger"));
    for (const QString &f : app.parser.values(QStringLiteral("field"))) {
        production::JobField field; // POOL@ADDR, or an option field: FIELD or FIELD.ITEM
        if (!production::JobField::parse(f, &field))
            return app.usage(tr("--field takes POOL@ADDR or POOL@OPTIONFIELD, not %1").arg(f));
        fields.append({field.pool, field.addr, field.option});
    }
    if (app.parser.isSet(QStringLiteral("serial-at"))) {
        quint64 addr = 0;
        if (!App::number(app.parser.value(QStringLiteral("serial-at")), &addr) ||
            addr > 0xFFFFFFFCu)
            return app.usage(tr("--serial-at takes an address"));
        fields.append({QStringLiteral("serial"), quint32(addr), QString()});
    }
    QString error;
    if (!ledger.open(app.parser.value(QStringLiteral("ledger")), &error)) {
        app.error(error);
        return ExitRecordsUnwritable;
    }
    unitId = id;
    return ExitDone;
}

int LedgerUnit::reserve(App &app, const QString &uid, QVector<PlacedValue> *values)
{
    values->clear();
    if (fields.isEmpty())
        return ExitDone;
    QStringList pools;
    for (const Field &f : fields)
        pools << f.pool;
    QVector<production::LedgerValue> got;
    QString error;
    if (!ledger.reserve(unitId, uid, pools, app.parser.isSet(QStringLiteral("new-number")), &got,
                        &error)) {
        app.error(error);
        return ExitRecordsUnwritable;
    }
    for (int i = 0; i < fields.size(); ++i) {
        PlacedValue p;
        for (const production::LedgerValue &v : got) {
            if (v.pool == fields[i].pool)
                p.value = v;
        }
        p.addr = fields[i].addr;
        p.option = fields[i].option;
        const bool ok = p.value.counter
                            ? production::FieldFormat::encodeNumber(
                                  p.value.format, p.value.value.toULongLong(), &p.bytes, &error)
                            : production::FieldFormat::encodeText(p.value.format, p.value.value,
                                                                  &p.bytes, &error);
        if (!ok) {
            app.error(error);
            placed = *values;
            return ExitTargetFailed;
        }
        values->append(p);
    }
    placed = *values;
    QJsonObject data;
    for (const PlacedValue &p : placed) {
        data.insert(p.value.pool, p.value.value);
        if (p.value.pool == QLatin1String("serial") && p.value.counter)
            app.doc.insert(QStringLiteral("serial_number"), p.value.value.toLongLong());
    }
    app.doc.insert(QStringLiteral("data"), data);
    return ExitDone;
}

int writeValuesAfterImage(App &app, const QVector<PlacedValue> &later,
                          const QVector<PlacedValue> &options,
                          const std::function<void(const char *, bool)> &step)
{
    zcore::TargetSession &s = app.session();
    // Values in other banks (EEPROM): written and read back one by one.
    for (const PlacedValue &v : later) {
        if (!s.program(v.bytes, v.addr)) {
            step("data", false);
            return ExitTargetFailed;
        }
        const zcore::TargetResult same = s.verify(v.bytes, v.addr);
        step("data", same.ok());
        if (!same.ok())
            return app.fail(same);
    }
    // Values in the user-data option bytes: written together, read back.
    if (!options.isEmpty()) {
        const bool same = writeOptionValues(app, options);
        step("data", same);
        if (!same)
            return ExitTargetFailed;
    }
    return ExitDone;
}

int LedgerUnit::finish(App &app, int code, const QJsonArray &steps, double seconds)
{
    if (!active())
        return code;
    QJsonObject f;
    f.insert(QStringLiteral("uid"), app.doc.value(QStringLiteral("uid")).toString());
    f.insert(QStringLiteral("crc"), app.doc.value(QStringLiteral("crc")).toString());
    const QString probe = app.doc.value(QStringLiteral("probe")).toString();
    if (!probe.isEmpty())
        f.insert(QStringLiteral("probe"), probe);
    QJsonObject data;
    QString serial;
    bool rework = false;
    for (const PlacedValue &p : placed) {
        data.insert(p.value.pool, p.value.value);
        rework |= p.value.rework;
        if (p.value.pool == QLatin1String("serial"))
            serial = p.value.value;
    }
    f.insert(QStringLiteral("serial"), serial);
    f.insert(QStringLiteral("data"),
             QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)));
    f.insert(QStringLiteral("exit_code"), code);
    f.insert(QStringLiteral("seconds"), seconds);
    f.insert(QStringLiteral("rework"), rework ? 1 : 0);
    if (code != ExitDone)
        f.insert(QStringLiteral("reason"), app.lastError);
    for (const QJsonValue &v : steps) {
        const QJsonObject s = v.toObject();
        const QString name = s.value(QLatin1String("step")).toString();
        const QString key = name == QLatin1String("serial") ? QStringLiteral("t_data")
                                                            : QStringLiteral("t_") + name;
        f.insert(key, f.value(key).toDouble() + s.value(QLatin1String("seconds")).toDouble());
    }
    bool changed = false;
    QString error;
    const QString result = code == ExitDone ? QStringLiteral("passed") : QStringLiteral("failed");
    if (!ledger.finishUnit(unitId, result, f, &changed, &error) || !changed) {
        app.error(error.isEmpty() ? tr("The ledger's unit %1 was finished before").arg(unitId)
                                  : error);
        return code == ExitDone ? ExitRecordsUnwritable : code;
    }
    return code;
}

} // namespace cli

namespace cli
{

namespace
{
// Opens --ledger for a ledger command; ExitDone or the exit code.
int openLedger(App &app, production::Ledger &ledger)
{
    if (!app.parser.isSet(QStringLiteral("ledger")))
        return app.usage(tr("%1 needs --ledger LEDGER").arg(app.commandName));
    QString v = app.parser.value(QStringLiteral("ledger"));
    if (!v.startsWith(QLatin1String("postgres")))
        v = app.userPath(v);
    QString error;
    if (!ledger.open(v, &error)) {
        app.error(error);
        return ExitRecordsUnwritable;
    }
    app.doc.insert(QStringLiteral("ledger"), ledger.shownAddress());
    return ExitDone;
}
} // namespace

bool writeOptionValues(App &app, const QVector<PlacedValue> &values)
{
    zcore::TargetSession &s = app.session();
    if (!s.readOptions())
        return false;
    // The items of every field in the description's order, by their FIELD.ITEM names.
    QStringList items;
    for (const QString &line : s.options.valueLines())
        items << line.section(QLatin1Char('='), 0, 0);
    QStringList written;
    QVector<QPair<QString, QString>> sets;
    for (const PlacedValue &v : values) {
        int first = items.indexOf(v.option);
        if (first < 0) {
            // A field's name: its first item.
            for (int i = 0; i < items.size() && first < 0; ++i) {
                if (items[i].startsWith(v.option + QLatin1Char('.')))
                    first = i;
            }
        }
        const QString field = items.value(first).section(QLatin1Char('.'), 0, 0);
        for (int i = 0; i < v.bytes.size(); ++i) {
            const QString item = items.value(first + i);
            if (first < 0 || item.section(QLatin1Char('.'), 0, 0) != field ||
                !item.contains(QLatin1Char('.'))) {
                app.error(tr("The option field %1 has no room for the %2 bytes of the %3 value")
                              .arg(v.option)
                              .arg(v.bytes.size())
                              .arg(v.value.pool));
                return false;
            }
            const QString hex =
                QStringLiteral("0x") +
                QStringLiteral("%1").arg(quint8(v.bytes[i]), 2, 16, QLatin1Char('0')).toUpper();
            sets.append({item, hex});
        }
    }
    for (const auto &set : sets) {
        QString why;
        if (!s.options.setByName(set.first, set.second, &why)) {
            app.error(why);
            return false;
        }
    }
    if (s.writeOptions() != 1 || !s.readOptions())
        return false;
    const QStringList now = s.options.valueLines();
    for (const auto &set : sets) {
        bool same = false;
        for (const QString &line : now) {
            if (line.section(QLatin1Char('='), 0, 0) == set.first) {
                quint64 got = 0, want = 0;
                same = App::number(line.section(QLatin1Char('='), 1), &got) &&
                       App::number(set.second, &want) && got == want;
            }
        }
        if (!same) {
            app.error(
                tr("The option item %1 did not keep its value %2").arg(set.first, set.second));
            return false;
        }
    }
    return true;
}

int cmdLedger(App &app)
{
    if (app.args.value(0) != QLatin1String("init") || app.args.size() != 1)
        return app.usage(tr("usage: zelvo-cli ledger init --ledger LEDGER [--station-role ROLE]"));
    production::Ledger ledger;
    if (const int r = openLedger(app, ledger); r != ExitDone)
        return r;
    QString error;
    if (app.parser.isSet(QStringLiteral("station-role"))) {
        const QString role = app.parser.value(QStringLiteral("station-role"));
        if (!ledger.grantStation(role, &error)) {
            app.error(error);
            return ExitRecordsUnwritable;
        }
        app.doc.insert(QStringLiteral("station_role"), role);
    }
    const int version = ledger.schemaVersion(&error);
    app.doc.insert(QStringLiteral("schema_version"), version);
    app.result(tr("Ledger %1 has schema version %2").arg(ledger.shownAddress()).arg(version));
    return ExitDone;
}

int cmdPool(App &app)
{
    const QString what = app.args.value(0);
    const bool add = what == QLatin1String("add") && app.args.size() == 2;
    const bool import = what == QLatin1String("import") && app.args.size() == 3;
    const bool list = what == QLatin1String("list") && app.args.size() == 1;
    if (!add && !import && !list)
        return app.usage(tr("usage: zelvo-cli pool add NAME --counter N [--step K] --format F | "
                            "pool import NAME FILE.csv --format hex|ascii [--column N] "
                            "[--header] | pool list, each with --ledger LEDGER"));
    production::Ledger ledger;
    if (const int r = openLedger(app, ledger); r != ExitDone)
        return r;
    QString error;
    const QString onFail = app.parser.isSet(QStringLiteral("on-fail"))
                               ? app.parser.value(QStringLiteral("on-fail"))
                               : QStringLiteral("release");
    if (add) {
        quint64 start = 0, step = 1;
        if (!app.parser.isSet(QStringLiteral("counter")) ||
            !App::number(app.parser.value(QStringLiteral("counter")), &start) ||
            start > quint64(std::numeric_limits<qint64>::max()) ||
            (app.parser.isSet(QStringLiteral("step")) &&
             !App::number(app.parser.value(QStringLiteral("step")), &step)) ||
            step > 0xFFFFFFFFull)
            return app.usage(tr("pool add takes --counter N and optionally --step K"));
        if (!ledger.addCounterPool(app.args[1], qint64(start), qint64(step),
                                   app.parser.value(QStringLiteral("format")), onFail, &error))
            return app.usage(error);
        app.result(tr("Pool %1 counts from %2").arg(app.args[1]).arg(start));
        return ExitDone;
    }
    if (import) {
        bool ok = true;
        const int column = app.parser.isSet(QStringLiteral("column"))
                               ? app.parser.value(QStringLiteral("column")).toInt(&ok)
                               : 1;
        if (!ok || column < 1)
            return app.usage(tr("--column takes a column number from 1"));
        const int n = ledger.importList(app.args[1], app.userPath(app.args[2]), column - 1,
                                        app.parser.isSet(QStringLiteral("header")),
                                        app.parser.value(QStringLiteral("format")), onFail, &error);
        if (n < 0) {
            app.error(error);
            return ExitUsage;
        }
        app.doc.insert(QStringLiteral("rows"), n);
        app.result(tr("Pool %1 got %2 rows").arg(app.args[1]).arg(n));
        return ExitDone;
    }
    QVector<production::LedgerPoolInfo> pools;
    if (!ledger.pools(&pools, &error)) {
        app.error(error);
        return ExitRecordsUnwritable;
    }
    QJsonArray docs;
    for (const production::LedgerPoolInfo &p : pools) {
        QStringList counts;
        QJsonObject states;
        for (auto it = p.states.cbegin(); it != p.states.cend(); ++it) {
            counts << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
            states.insert(it.key(), it.value());
        }
        app.result(QStringLiteral("%1  %2  %3  %4")
                       .arg(p.name, p.kind, p.format, counts.join(QLatin1String(", "))));
        docs.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("kind"), p.kind},
                                {QStringLiteral("format"), p.format},
                                {QStringLiteral("on_fail"), p.onFail},
                                {QStringLiteral("next"), double(p.next)},
                                {QStringLiteral("items"), states}});
    }
    app.doc.insert(QStringLiteral("pools"), docs);
    return ExitDone;
}

int cmdReport(App &app)
{
    if (!app.args.isEmpty())
        return app.usage(tr("usage: zelvo-cli report --ledger LEDGER [--lot LOT] [--csv FILE] "
                            "[--html FILE]"));
    production::Ledger ledger;
    if (const int r = openLedger(app, ledger); r != ExitDone)
        return r;
    production::LedgerReport report;
    QString error;
    if (!report.read(ledger, app.parser.value(QStringLiteral("lot")), &error)) {
        app.error(error);
        return ExitRecordsUnwritable;
    }
    auto save = [&](const char *option, const QString &text) {
        if (!app.parser.isSet(QString::fromLatin1(option)))
            return true;
        const QString path = app.userPath(app.parser.value(QString::fromLatin1(option)));
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
            app.error(tr("Cannot write %1: %2").arg(path, f.errorString()));
            return false;
        }
        return true;
    };
    if (!save("csv", report.csv()) || !save("html", report.html(ledger.shownAddress())))
        return ExitTargetFailed;
    const QString text = report.text();
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        app.result(line);
    QJsonArray sites;
    for (const production::SiteReport &s : report.sites) {
        QJsonObject steps;
        for (const QString &step : production::LedgerReport::stepNames()) {
            const QVector<double> v = s.steps.value(step);
            steps.insert(
                step, QJsonObject{{QStringLiteral("median"), production::LedgerReport::median(v)},
                                  {QStringLiteral("worst"), production::LedgerReport::worst(v)}});
        }
        QJsonObject reasons;
        for (auto it = s.reasons.cbegin(); it != s.reasons.cend(); ++it)
            reasons.insert(it.key(), it.value());
        sites.append(QJsonObject{{QStringLiteral("station"), s.station},
                                 {QStringLiteral("probe"), s.probe},
                                 {QStringLiteral("units"), s.units},
                                 {QStringLiteral("first_pass"), s.firstPass},
                                 {QStringLiteral("yield"), s.yield()},
                                 {QStringLiteral("attempts"), s.attempts},
                                 {QStringLiteral("failed"), s.failed},
                                 {QStringLiteral("failures"), reasons},
                                 {QStringLiteral("steps"), steps}});
    }
    app.doc.insert(QStringLiteral("sites"), sites);
    return ExitDone;
}

} // namespace cli
