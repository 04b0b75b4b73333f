#!/usr/bin/env python3
"""Prints the translatable texts of Qt Designer forms as a gettext template.

The programmer's own window and settings forms have Qt translation files; the forms of
the editors it shows (option bytes, multi-core) are translated from the message
catalogue, whose translator answers any context. Usage: ui_texts.py FORM.ui ...
"""
import sys
import xml.etree.ElementTree as ET


def form_texts(paths):
    texts = []
    for path in paths:
        for node in ET.parse(path).iter('string'):
            text = (node.text or '').strip()
            if text and node.get('notr') != 'true' and text not in texts:
                texts.append(text)
    return texts


def po_escape(text):
    return text.replace('\\', '\\\\').replace('"', '\\"').replace('\n', '\\n')


if __name__ == '__main__':
    for t in form_texts(sys.argv[1:]):
        print('msgid "%s"\nmsgstr ""\n' % po_escape(t))
