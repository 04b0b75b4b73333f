#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTranslator>

// Reader of GNU gettext MO catalogues. Works on the file alone, so a translated user
// interface does not depend on the system having the language's locale installed.
class UMoCatalog
{
public:
    // Parses an MO image; false (and an empty catalogue) when it is not a valid one.
    bool loadData(const QByteArray &data, QString *error = nullptr);
    bool loadFile(const QString &path, QString *error = nullptr);

    // The translation of msgid (with an optional message context), or a null string.
    QString lookup(const QByteArray &msgid, const QByteArray &context = QByteArray()) const;

    int size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    QHash<QByteArray, QString> m_entries; // "ctx\x04id" or "id" -> first translation
};

// A translator that answers tr() and translate() from an MO catalogue. The catalogue's
// msgids are the English texts, so the Qt context is only consulted for entries that
// carry a gettext message context.
class UMoTranslator : public QTranslator
{
    Q_OBJECT
public:
    explicit UMoTranslator(QObject *parent = nullptr);

    // Loads "<localeDir>/<language>/LC_MESSAGES/<domain>.mo".
    bool loadDomain(const QString &localeDir, const QString &domain, const QString &language);
    bool loadFile(const QString &path);

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override;

    const UMoCatalog &catalog() const { return m_catalog; }

private:
    UMoCatalog m_catalog;
};
