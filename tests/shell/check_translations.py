#!/usr/bin/env python3
"""Every user-visible text of the programmer has a Simplified Chinese translation: the
texts of its code (tr/translate/QT_TR_NOOP, extracted with GNU xgettext) in the message
catalogue, and the texts of its forms in the Qt translation files. The core and the command
line translate under contexts of their own, never a window class's.

Usage: check_translations.py SOURCE_DIR
A failure lists the missing texts; scripts/update-translations.sh adds them to the files.
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

root = sys.argv[1]
ravel_ui = ['umsg_box', 'utext_show_box', 'uCheckBoxMsg', 'MessageShow', 'uinput_dialog',
            'RegExp', 'zelvo32_inf', 'ElfParse', 'cbinop', 'Segger', 'Fp526', 'TimeFun',
            'udata_show', 'UCsv', 'MoCatalog', 'ProcessCtl']
# The Updater has one translated text, from the same catalogue.
dirs = [os.path.join(root, 'zelvo_config'), os.path.join(root, 'Updater')] + [
    os.path.join(root, 'ravelkit', m) for m in ravel_ui
    if os.path.isdir(os.path.join(root, 'ravelkit', m))]
CATALOGUE_FORMS = ['zelvo_config/window/mcc_vessa/MccVessa.ui', 'ravelkit/zelvo32_inf/usrOption.ui']
sources = sorted(os.path.join(d, f) for top in dirs for d, _, fs in os.walk(top)
                 for f in fs if f.endswith(('.cpp', '.h')))

env = dict(os.environ, LC_ALL='C.UTF-8')
with tempfile.NamedTemporaryFile(suffix='.pot') as pot:
    subprocess.run(['xgettext', '--from-code=UTF-8', '-C', '--no-location', '--omit-header',
                    '--keyword=tr', '--keyword=translate:2', '--keyword=QT_TR_NOOP',
                    '--keyword=QT_TRANSLATE_NOOP:2', '--no-wrap', '-o', pot.name] + sources,
                   check=True, env=env, stderr=subprocess.DEVNULL, timeout=300)
    wanted = set(re.findall(r'^msgid "(.+)"$', open(pot.name, encoding='utf-8').read(), re.M))

# Forms of the editors the window shows are translated from the catalogue too.
sys.path.insert(0, os.path.join(root, 'scripts', 'lib'))
from ui_texts import form_texts  # noqa: E402
catalogue_forms = [os.path.join(root, f) for f in CATALOGUE_FORMS]
wanted |= set(form_texts(catalogue_forms))

po_text = open(os.path.join(root, 'zelvo_config', 'translate', 'tr_zelvo_config.po'),
               encoding='utf-8').read()
translated = {m.group(1) for m in re.finditer(r'^msgid "(.+)"\nmsgstr "(.+)"$', po_text, re.M)}
# Texts that are Chinese already are never translated.
missing = sorted(t for t in wanted - translated if not re.search(r'[\u4e00-\u9fff]', t))

for ts in ('tr_mainUI.ts', 'tr_usrSetting.ts'):
    tree = ET.parse(os.path.join(root, 'zelvo_config', 'translate', ts))
    for msg in tree.iter('message'):
        tr = msg.find('translation')
        if tr is None or tr.get('type') in ('unfinished', 'obsolete') or not (tr.text or '').strip():
            missing.append('%s: %s' % (ts, msg.findtext('source')))

# The core and the command line translate under contexts of their own: a context named after
# a window class would tie their texts to the window's names.
zc = os.path.join(root, 'zelvo_config')
window_classes = set()
for d, _, fs in os.walk(os.path.join(zc, 'window')):
    for f in fs:
        if f.endswith('.h'):
            window_classes |= set(re.findall(r'^\s*class\s+(\w+)\s*(?::|\{|$)',
                                             open(os.path.join(d, f), encoding='utf-8').read(),
                                             re.M))
context_re = re.compile(r'Q_DECLARE_TR_FUNCTIONS\((\w+)\)|translate\("(\w+)"|'
                        r'QT_TRANSLATE_NOOP\("(\w+)"')
for layer in ('core', 'cli', 'production'):
    for d, _, fs in os.walk(os.path.join(zc, layer)):
        for f in fs:
            if not f.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(d, f)
            for m in context_re.finditer(open(path, encoding='utf-8').read()):
                ctx = next(g for g in m.groups() if g)
                if ctx in window_classes:
                    missing.append('%s: translates under the window class %s' %
                                   (os.path.relpath(path, root), ctx))

if missing:
    sys.exit('texts without a Chinese translation, or under a window context:\n  ' +
             '\n  '.join(missing))
print('%d program texts and the form texts are translated' % len(wanted))
