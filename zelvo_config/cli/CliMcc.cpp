// The multi-core configuration commands: the chip's MCC area by field name.
#include "CliApp.h"

#include "FirmwareFile.h"
#include "MccFlow.h"
#include "MccModel.h"
#include "usr_def.h"

#include <QJsonObject>

namespace cli
{
namespace
{

const QString kMccBank = QStringLiteral("Mcc Flash");

// The model holds the configuration.
class ModelConfig : public zcore::MccConfig
{
public:
    ModelConfig(App &a, zcore::MccModel &model) : app(a), m(model) {}
    bool hasArea() const override { return m.area.IsExist && m.image && m.area.FlashLen > 0; }
    quint32 areaAddr() const override { return quint32(m.area.FlashAddr); }
    qint64 areaLen() const override { return m.area.FlashLen; }
    bool show(const QByteArray &bytes) override
    {
        if (m.fromBytes(bytes))
            return true;
        app.error(
            QCoreApplication::translate("ZelvoCli", "Mcc: Failed to read the data of Mcc area!"));
        return false;
    }
    std::pair<bool, QByteArray> bytes() override { return m.toBytes(); }

private:
    App &app;
    zcore::MccModel &m;
};

// The session reaches the chip through the area's bank.
class SessionLink : public zcore::MccLink
{
public:
    explicit SessionLink(App &a) : app(a) {}
    int isReadProtected() override { return app.session().isReadProtected(); }
    std::pair<bool, QByteArray> read(quint32 addr, int count) override
    {
        return app.session().read(addr, count);
    }
    bool download(const QByteArray &bytes, quint32 addr) override
    {
        return app.session().writeArea(kMccBank, addr, bytes, true);
    }
    void msg(const QString &t) override { app.info(t); }
    void err(const QString &t) override { app.error(t); }

private:
    App &app;
};

// Connects to the area's bank and reads the area into the model.
int readArea(App &app, zcore::MccModel &m)
{
    zcore::TargetSession &s = app.session();
    m.err = [&app](const QString &t) { app.error(t); };
    const QString desc =
        usr_def::mcu_opt_des_files_dir + QLatin1Char('/') + s.options.mcuInf.OptDesFile;
    if (!m.load(desc) || !m.area.IsExist || m.area.FlashLen <= 0 || !s.bank(kMccBank)) {
        app.error(QCoreApplication::translate("ZelvoCli",
                                              "The current MCU does not have an MCC module!"));
        return ExitTargetFailed;
    }
    if (const int r = app.connect(kMccBank); r != ExitDone)
        return r;
    ModelConfig config(app, m);
    SessionLink link(app);
    switch (zcore::MccFlow(config, link).readIntoConfig()) {
    case zcore::MccFlow::Result::Done:
        return ExitDone;
    case zcore::MccFlow::Result::ReadProtected:
        return ExitReadProtected;
    case zcore::MccFlow::Result::Failed:
        break;
    }
    return ExitTargetFailed;
}

// Writes the model's configuration, or bytes where given, and reads back what the chip
// holds now.
int writeArea(App &app, zcore::MccModel &m, const QByteArray *bytes = nullptr)
{
    ModelConfig config(app, m);
    SessionLink link(app);
    zcore::MccFlow flow(config, link);
    if (!(bytes ? flow.writeBytes(*bytes) : flow.writeConfig()))
        return ExitTargetFailed;
    return readArea(app, m);
}

void show(App &app, const zcore::MccModel &m)
{
    showValueLines(app, m.valueLines(), QStringLiteral("mcc"));
}

} // namespace

int mccRead(App &app, zcore::MccModel &m)
{
    return readArea(app, m);
}

int mccWrite(App &app, zcore::MccModel &m)
{
    return writeArea(app, m);
}

int cmdMcc(App &app)
{
    const QString sub = app.args.value(0);
    const bool ok =
        (sub == QLatin1String("show") && app.args.size() == 1) ||
        (sub == QLatin1String("set") && app.args.size() >= 2) ||
        ((sub == QLatin1String("load") || sub == QLatin1String("save")) && app.args.size() == 2);
    if (!ok)
        return app.usage(QCoreApplication::translate(
            "ZelvoCli", "usage: zelvo-cli mcc show | set FIELD=VALUE... | load FILE | save FILE"));
    QVector<std::pair<QString, QString>> sets;
    if (sub == QLatin1String("set"))
        if (const int r = fieldSettings(app, 1, &sets); r >= 0)
            return r;
    const QString file = sub == QLatin1String("load") || sub == QLatin1String("save")
                             ? app.userPath(app.args[1])
                             : QString();
    QByteArray loaded;
    if (sub == QLatin1String("load") &&
        !zcore::FirmwareFile::fileBytes(file, &loaded, [&app](const QString &t) { app.error(t); }))
        return ExitUsage;
    if (const int r = app.openProbe(); r != ExitDone)
        return r;
    zcore::MccModel m;
    if (const int r = readArea(app, m); r != ExitDone)
        return r;
    int r = ExitDone;
    if (sub == QLatin1String("set")) {
        for (const auto &p : sets) {
            QString why;
            if (!m.setByName(p.first, p.second, &why))
                return app.usage(why);
        }
        r = writeArea(app, m);
    } else if (sub == QLatin1String("load")) {
        if (loaded.size() != m.area.FlashLen) {
            app.error(QCoreApplication::translate("ZelvoCli", "%1 holds %2 bytes, the MCC area %3")
                          .arg(file)
                          .arg(loaded.size())
                          .arg(m.area.FlashLen));
            return ExitUsage;
        }
        r = writeArea(app, m, &loaded);
    } else if (sub == QLatin1String("save")) {
        const auto bytes = zcore::MccModel::imageBytes(*m.image, QSysInfo::LittleEndian);
        if (!zcore::FirmwareFile::save(file, bytes, quint32(m.area.FlashAddr), false,
                                       [&app](const QString &t) { app.error(t); }))
            return ExitTargetFailed;
        app.doc.insert(QStringLiteral("file"), file);
        // The file is the result; the fields are in it (mcc show lists them).
        app.result(QCoreApplication::translate("ZelvoCli", "Saved %1 bytes of the MCC area to %2")
                       .arg(bytes.size())
                       .arg(file));
        app.session().reset(false);
        return ExitDone;
    }
    if (r == ExitDone)
        show(app, m);
    app.session().reset(false);
    return r;
}

} // namespace cli
