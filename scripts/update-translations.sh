#!/usr/bin/env bash
# Refreshes the Simplified Chinese translation sources from the code: the Qt translation
# files of the forms (zelvo_config/translate/*.ts) and the message catalogue of the
# programmer's own texts (zelvo_config/translate/tr_zelvo_config.po). Existing
# translations are kept; new texts appear untranslated and are listed at the end.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
T="$ROOT/zelvo_config/translate"
cd "$ROOT"
export LC_ALL=C.UTF-8

lupdate -silent -no-obsolete zelvo_config/window/mainUI.ui -ts "$T/tr_mainUI.ts" -target-language zh_CN
lupdate -silent -no-obsolete zelvo_config/window/usetting/UsrSetting.ui -ts "$T/tr_usrSetting.ts" -target-language zh_CN

POT="$(mktemp --suffix=.pot)"
trap 'rm -f "$POT"' EXIT
# The programmer and the parts of the shared library its window reaches (the bench
# instrument drivers and the script engines are not shown by the programmer).
RAVEL_UI=(umsg_box utext_show_box uCheckBoxMsg MessageShow uinput_dialog RegExp zelvo32_inf
          ElfParse cbinop Segger Fp526 TimeFun udata_show UCsv MoCatalog ProcessCtl)
# The Updater has one translated text, from the same catalogue.
DIRS=(zelvo_config Updater)
for m in "${RAVEL_UI[@]}"; do [ -d "ravelkit/$m" ] && DIRS+=("ravelkit/$m"); done
mapfile -t SOURCES < <(find "${DIRS[@]}" \( -name '*.cpp' -o -name '*.h' \) | sort)
xgettext --from-code=UTF-8 -C --no-location --omit-header --sort-output --no-wrap \
  --keyword=tr --keyword=translate:2 --keyword=QT_TR_NOOP --keyword=QT_TRANSLATE_NOOP:2 \
  -o "$POT" "${SOURCES[@]}"
# The editors' forms are translated from the catalogue (keep in step with the check in
# tests/shell/check_translations.py).
python3 "$ROOT/scripts/lib/ui_texts.py" zelvo_config/window/mcc_vessa/MccVessa.ui \
  ravelkit/zelvo32_inf/usrOption.ui > "$POT.ui"
msgcat --no-wrap --sort-output -o "$POT" "$POT" "$POT.ui"
rm -f "$POT.ui"
if [ -f "$T/tr_zelvo_config.po" ]; then
  msgmerge -q --no-fuzzy-matching --no-location --sort-output --no-wrap \
    -o "$T/tr_zelvo_config.po.new" "$T/tr_zelvo_config.po" "$POT"
  mv "$T/tr_zelvo_config.po.new" "$T/tr_zelvo_config.po"
  msgattrib --no-obsolete --no-wrap -o "$T/tr_zelvo_config.po" "$T/tr_zelvo_config.po"
else
  msginit --no-translator --no-wrap -l zh_CN.UTF-8 -i "$POT" -o "$T/tr_zelvo_config.po"
fi
echo "untranslated:"
msgattrib --untranslated --no-wrap "$T/tr_zelvo_config.po" | grep '^msgid' | tail -n +2 || true
grep -B1 'type="unfinished"' "$T"/*.ts | grep '<source>' || true
