#include "MessageCatalog.h"

#include "MoCatalog/UMoCatalog.h"
#include "usr_def.h"

#include <QDir>
#include <QFileInfo>

namespace zcore
{

UMoTranslator *loadMessageCatalog(QObject *parent)
{
    const QDir prog(usr_def::program_dir());
    QString localeDir = prog.absoluteFilePath(QStringLiteral("../zelvo_config/translate/locale"));
    if (!QFileInfo(localeDir).isDir())
        localeDir = prog.absoluteFilePath(QStringLiteral("zelvo_config/translate/locale"));
    auto *cat = new UMoTranslator(parent);
    if (cat->loadDomain(localeDir, usr_def::msgCatalogDomain, usr_def::msgCatalogLanguage))
        return cat;
    delete cat;
    return nullptr;
}

} // namespace zcore
