#pragma once
// The window's Production page: open a job (*.zjob) and see whether the trusted key signed
// it, then Start runs the station loop (zelvo-cli job run --loop --json) on every probe and
// Stop ends it cleanly. A tile per probe shows busy, PASS or FAIL with the serial number
// written; the counts and the yield are shown above the tiles.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QWidget>

#include <memory>

class QGridLayout;
class QLabel;
class QPushButton;
class QFrame;

class ProductionPage : public QWidget
{
    Q_OBJECT

public:
    explicit ProductionPage(QWidget *parent = nullptr);
    ~ProductionPage() override;

    // The command line that runs the station, and the J-Link installation it uses.
    QString cliProgram;
    QString jlinkDir;
    // The public key trusted for jobs; empty: the installation's (the maker's).
    QString jobKey;

    // Loads the job and shows its signature; false (shown on the page) when it cannot run.
    bool openJob(const QString &path);
    void start();
    void stop();
    bool running() const;

    // What the page shows, for tests: a probe's tile text, the counts, the signature line.
    QString tileText(const QString &probe) const;
    QString tileState(const QString &probe) const; // "", "busy", "PASS" or "FAIL"
    int passed() const { return nPassed; }
    int failed() const { return nFailed; }
    QString signatureText() const;

    // Operator mode (a station setting): while it is on and a job is loaded the editing
    // pages are locked. Its password is kept as a salted PBKDF2 hash only. Leaving the
    // mode needs the password; entering it needs one to be set.
    QString stationFile;
    bool setOperatorPassword(const QString &password);
    bool setOperatorMode(bool on, const QString &password = QString());
    bool operatorMode() const { return opMode; }
    bool editingLocked() const { return opMode && jobOk; }

signals:
    void changed();
    void editingLockChanged(bool locked);

private:
    struct Tile {
        QFrame *frame = nullptr;
        QLabel *text = nullptr;
        QString state;
    };
    void chooseJob();
    void startLoop(const QStringList &probes);
    void readEvents();
    void event(const QJsonObject &e);
    void setTile(const QString &probe, const QString &state, const QString &detail);
    void showCounts();
    void setRunning(bool on);
    void operatorClicked();
    bool passwordMatches(const QString &password) const;
    void lockChanged(bool wasLocked);

    QString jobPath;
    bool jobOk = false;
    QLabel *jobLabel = nullptr;
    QLabel *signatureLabel = nullptr;
    QLabel *countsLabel = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *operatorButton = nullptr;
    bool opMode = false;
    QGridLayout *tilesLayout = nullptr;
    QMap<QString, Tile> tiles;
    std::unique_ptr<QProcess> lister;
    std::unique_ptr<QProcess> loop;
    QByteArray pending;
    int nPassed = 0, nFailed = 0;
};
