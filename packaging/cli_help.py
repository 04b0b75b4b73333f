#!/usr/bin/env python3
"""Makes the manual page and the bash completion of zelvo-cli from its own help, so both
follow the program when its commands or options change.

    cli_help.py man        ZELVO_CLI TAIL.roff DATE OUT.1
    cli_help.py completion ZELVO_CLI TEMPLATE OUT

The program runs with an empty per-user folder, so the help is the English one whatever
language the builder's window saved. A help whose commands or options cannot be found
stops the build rather than leaving an empty page or completion.
"""
import os
import re
import subprocess
import sys
import tempfile


def run_help(program):
    with tempfile.TemporaryDirectory(prefix='zelvo-cli-help-') as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home,
                   LC_ALL='C.UTF-8', LANGUAGE='')
        out = {}
        for arg in ('--help', '--version'):
            r = subprocess.run([program, '--lang', 'en', arg], env=env, capture_output=True,
                               text=True, timeout=60)
            if r.returncode != 0:
                sys.exit('cli_help: %s %s failed (%d): %s' % (program, arg, r.returncode,
                                                               r.stderr.strip()))
            out[arg] = r.stdout
    return out['--help'], out['--version'].strip()


def parse(text):
    """The help as: description, commands [(usage, [lines])], options [(form, names,
    argument, [lines])], other paragraphs [(heading, [lines])]."""
    lines = text.rstrip('\n').split('\n')
    if not lines or not lines[0].startswith('Usage:'):
        sys.exit('cli_help: the help does not start with "Usage:"')
    description = []
    commands, options, paragraphs = [], [], []
    section = None
    for line in lines[1:]:
        if not line.strip():
            section = None if section not in ('Commands:', 'Options:', 'Arguments:') else section
            continue
        if not line.startswith(' '):
            if line.endswith(':'):
                section = line
                continue
            section = None
            head, sep, rest = line.partition(': ')
            if not commands and not options and not paragraphs:
                description.append(line)
            else:
                paragraphs.append((head if sep else '', [rest if sep else line]))
            continue
        body = line.strip()
        indent = len(line) - len(line.lstrip(' '))
        if section == 'Commands:':
            if indent == 2:
                commands.append((body, []))
            elif commands:
                commands[-1][1].append(body)
        elif section == 'Options:':
            if indent == 2 and body.startswith('-'):
                m = re.match(r'(\S.*?)(?:\s{2,}(.*))?$', body)
                form = m.group(1)
                names = re.findall(r'(?:^|, )(--?[A-Za-z0-9][\w-]*)', form)
                arg = re.search(r'<([^>]+)>', form)
                options.append((form, names, arg.group(1) if arg else None,
                                [m.group(2)] if m.group(2) else []))
            elif options:
                options[-1][3].append(body)
        elif section == 'Arguments:':
            continue  # "command": the synopsis says it
        elif paragraphs:
            paragraphs[-1][1].append(body)
        else:
            description.append(body)
    if not commands:
        sys.exit('cli_help: no commands found under "Commands:" in the help')
    if not options:
        sys.exit('cli_help: no options found under "Options:" in the help')
    return description, commands, options, paragraphs


def roff(text):
    """Plain text as roff: backslashes and hyphens escaped, no line starting a request."""
    text = text.replace('\\', '\\e').replace('-', '\\-')
    return '\\&' + text if text[:1] in ('.', "'") else text


def man_page(help_text, version, tail, date):
    description, commands, options, paragraphs = parse(help_text)
    summary = description[0] if description else 'command line'
    # "Zelvo Config command line: programs ..." -> "programs ..."
    name_line = summary.split(': ', 1)[-1].rstrip('.')
    out = ['.\\" Made from the help of %s by packaging/cli_help.py.' % version,
           '.TH ZELVO\\-CLI 1 "%s" "%s" "User Commands"' % (date, roff(version)),
           '.SH NAME', 'zelvo\\-cli \\- ' + roff(name_line),
           '.SH SYNOPSIS', '.B zelvo\\-cli',
           '[\\fIoptions\\fR] \\fIcommand\\fR [\\fIarguments\\fR]',
           '.SH DESCRIPTION']
    out += [roff(line) for line in description]
    out.append('.SH COMMANDS')
    for usage, text in commands:
        word, _, rest = usage.partition(' ')
        out += ['.TP', '\\fB%s\\fR%s' % (roff(word), ' ' + roff(rest) if rest else '')]
        out += [roff(t) for t in text]
    out.append('.SH OPTIONS')
    for form, _, _, text in options:
        spec_roff = re.sub(r'(--?[A-Za-z0-9][\w-]*)', lambda m: '\\fB%s\\fR' % m.group(1),
                           form.replace('\\', '\\e'))
        spec_roff = re.sub(r'<([^>]+)>', lambda m: '\\fI%s\\fR' % m.group(1), spec_roff)
        spec_roff = re.sub(r'(?<!\\)-', '\\-', spec_roff)
        out += ['.TP', spec_roff]
        out += [roff(t) for t in text]
    for heading, text in paragraphs:
        if heading.lower().startswith('exit code'):
            # "0 done, 1 target operation failed, ..." as one entry per code.
            codes = re.findall(r'(\d+) (.+?)(?:, (?=\d+ )|\.?$)', ' '.join(text))
            out.append('.SH EXIT STATUS')
            for code, meaning in codes:
                out += ['.TP', '.B ' + code, roff(meaning)]
            if codes:
                continue
        elif heading:
            out.append('.SH ' + roff(heading.upper()))
        else:
            out.append('.PP')
        out += [roff(t) for t in text]
    out.append(tail.rstrip('\n'))
    return '\n'.join(out) + '\n'


def subcommands(usage):
    """The sub-command words of a usage line: "mcc show | set X | load FILE" -> show set load."""
    word = usage.split(' ', 1)[0]
    words = []
    for part in usage[len(word):].split('|'):
        tokens = part.split()
        if tokens and tokens[0] == word:
            tokens = tokens[1:]
        if tokens and re.fullmatch(r'[a-z][a-z0-9-]*', tokens[0]) and tokens[0] not in words:
            words.append(tokens[0])
    return words


def completion(help_text, version, template):
    _, commands, options, _ = parse(help_text)
    names = [usage.split(' ', 1)[0] for usage, _ in commands]
    all_options = [n for _, ns, _, _ in options for n in ns]
    with_arg = [n for _, ns, arg, _ in options if arg for n in ns]
    cases = []
    for usage, _ in commands:
        subs = subcommands(usage)
        if subs:
            cases.append("        %s) subs='%s' ;;" % (usage.split(' ', 1)[0], ' '.join(subs)))
    text = template
    for key, value in (('VERSION', version), ('COMMANDS', ' '.join(names)),
                       ('OPTIONS', ' '.join(all_options)), ('ARG_OPTIONS', ' '.join(with_arg)),
                       ('SUBCOMMAND_CASES', '\n'.join(cases) or '        *) ;;')):
        text = text.replace('@%s@' % key, value)
    return text


def write(path, text):
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    if len(sys.argv) == 6 and sys.argv[1] == 'man':
        _, _, program, tail, date, out = sys.argv
        help_text, version = run_help(program)
        with open(tail, encoding='utf-8') as f:
            write(out, man_page(help_text, version, f.read(), date))
    elif len(sys.argv) == 5 and sys.argv[1] == 'completion':
        _, _, program, template, out = sys.argv
        help_text, version = run_help(program)
        with open(template, encoding='utf-8') as f:
            write(out, completion(help_text, version, f.read()))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
