# SPDX-License-Identifier: MIT
"""Makes the page from web/index.html, filling in what has one source
elsewhere, and writes it in one of two forms.

From the README (turned into HTML by python3-markdown with its tables
extension): the file's facts (rate, bytes, length) from "The file", the
segment table with the paragraph after it, and the notes of "Playing the
file" (its list of points, and the paragraph under "### Playing at another
sample rate" where the README has one). From docs/pink3.wav.sha256: the
published SHA-256.

  folder   index.html for the served folder: the style and scripts stay
           files beside it.
  single   pinkgen.html, one file that works from the disk or any host: the
           style, the scripts, the worker with both forms of the program
           (plain and SIMD), the measuring worker with the measure, and the
           label track inside it. The Content-Security-Policy that allows its
           inline style and scripts (by their hashes) goes to a file of its
           own, for the read-me of whoever hosts it.

  build_page.py folder --template T --readme R --checksum C --output O
  build_page.py single --template T --readme R --checksum C --output O
                --style S --script A [--script B ...] --worker W --program P
                --simd-program Q
                --labels L --csp POLICY_FILE --measure-worker M --measure-program N
"""

import argparse
import base64
import hashlib
import html
import json
import re
import sys

import markdown

PLAYING_HEADING = '## Playing the file'
RATE_HEADING = '### Playing at another sample rate'


def fail(message):
    sys.exit('build_page.py: ' + message)


def section(lines, heading):
    """The lines under `heading`, up to the next heading of its level or above."""
    level = len(heading) - len(heading.lstrip('#'))
    try:
        start = lines.index(heading) + 1
    except ValueError:
        return None
    end = start
    while end < len(lines):
        match = re.match(r'^(#+) ', lines[end])
        if match and len(match.group(1)) <= level:
            break
        end += 1
    return lines[start:end]


def to_html(text):
    """Markdown as HTML, with the README's links to its own files as plain
    text (they lead nowhere from the page), and table alignment as a class
    (a style attribute would need a looser Content-Security-Policy)."""
    result = markdown.markdown(text, extensions=['tables'], output_format='html')
    result = re.sub(r'<a href="(?![a-z]+:)[^"]*">(.*?)</a>', r'\1', result)
    result = result.replace(' style="text-align: right;"', ' class="number"')
    return result


def file_facts(lines):
    """The clause of "The file" that gives the rate, the size and the length,
    and the size in megabytes for the download link."""
    text = ' '.join(section(lines, '## The file') or [])
    match = re.search(r'16-bit mono PCM at (\d+) Hz, ([\d,]+) bytes, about (\d+) seconds', text)
    if not match:
        fail('README: "The file" gives no "16-bit mono PCM at ... Hz, ... bytes, about ... seconds"')
    size = int(match.group(2).replace(',', ''))
    return html.escape(match.group(0)), '%.1f MB' % (size / 1e6)


def band_name(nominal):
    """A band as it is said: "1k" as "1 kHz", "31.5" as "31.5 Hz"; segment 0's
    "full band" as it is."""
    match = re.fullmatch(r'([\d.]+)(k?)', nominal)
    if not match:
        return html.escape(nominal)
    return match.group(1) + ' ' + match.group(2) + 'Hz'


def segment_table(lines):
    """The segment table with a play button on each row (its second column),
    and the paragraph after it. The Band column only repeats the segment number, so it goes;
    segment 0's "full band" moves to its empty nominal cell."""
    starts = [i for i, line in enumerate(lines) if line.startswith('| Segment |')]
    if len(starts) != 1:
        fail('README: no single segment table (a row starting "| Segment |")')
    end = starts[0]
    while end < len(lines) and lines[end].startswith('|'):
        end += 1
    rows = [[cell.strip() for cell in line.strip('|').split('|')] for line in lines[starts[0]:end]]
    header, rule, body = rows[0], rows[1], rows[2:]
    if len(body) != 32 or 'Band' not in header or 'Nominal (Hz)' not in header:
        fail('README: the segment table has no 32 rows with a Band and a Nominal column')
    band, nominal = header.index('Band'), header.index('Nominal (Hz)')
    table = []
    for row in body:
        segment = row[0]
        if row[band] != segment:
            if row[nominal]:
                fail('README: segment ' + segment + ' has a band name and a nominal frequency')
            row[nominal] = row[band]
        name = band_name(row[nominal])
        button = ('<button type="button" class="play" id="play-%s" data-segment="%s" data-band="%s" '
                  'aria-label="Play segment %s, %s" disabled>Play</button>' % (segment, segment, name, segment, name))
        kept = row[:band] + row[band + 1:]
        table.append(kept[:1] + [button] + kept[1:])
    # The button beside the segment number, where a narrow screen shows it
    # while the rest of the row scrolls.
    header = header[:band] + header[band + 1:]
    header = header[:1] + ['Loop'] + header[1:]
    rule = rule[:band] + rule[band + 1:]
    rule = rule[:1] + ['---'] + rule[1:]
    markdown_rows = [header, rule] + table
    text = '\n'.join('| ' + ' | '.join(row) + ' |' for row in markdown_rows)

    paragraph = []
    for line in lines[end:]:
        if paragraph and not line.strip():
            break
        if line.strip():
            paragraph.append(line)
    if not paragraph:
        fail('README: no paragraph after the segment table')
    result = to_html(text + '\n\n' + '\n'.join(paragraph))
    result = result.replace('<table>', '<table class="segments">', 1)
    # Each row's segment number is the header a screen reader names its cells by.
    body = result.index('<tbody>')
    result = result[:body] + re.sub(r'<tr>\n<td( class="number")?>(\d+)</td>', r'<tr>\n<th scope="row"\1>\2</th>',
                                    result[body:])
    if result.count('class="play"') != 32 or result.count('<th scope="row"') != 32:
        fail('the segment table lost its play buttons or its row headers')
    return result


def playing_notes(lines):
    """The list of points of "Playing the file", and the paragraph on
    another sample rate (an empty string where the README has none)."""
    playing = section(lines, PLAYING_HEADING)
    if playing is None:
        fail('README: no "' + PLAYING_HEADING + '"')
    first = next((i for i, line in enumerate(playing) if line.startswith('- ')), None)
    if first is None:
        fail('README: no list of points in "Playing the file"')
    end = first
    while end < len(playing) and (playing[end].startswith(('- ', '  ')) or
                                  (not playing[end].strip() and end + 1 < len(playing) and
                                   playing[end + 1].startswith('- '))):
        end += 1
    notes = to_html('\n'.join(playing[first:end]))
    notes = notes.replace('<ul>', '<ul class="notes">', 1)
    rate = section(playing, RATE_HEADING)
    rate = to_html('\n'.join(rate)) if rate and any(line.strip() for line in rate) else ''
    return notes, rate


def fill(template, marks):
    for mark, value in marks.items():
        if '@' + mark + '@' not in template:
            fail('the template has no @' + mark + '@')
        template = template.replace('@' + mark + '@', value)
    return template


def read(name):
    with open(name, encoding='utf-8') as source:
        return source.read()


def program_forms(arguments):
    """Both forms of the program for the worker's source, each inside a
    function of its own that returns its createPinkgen, as pinkgenForms:
    the worker calls the one it chooses, and only that one runs."""
    forms = []
    for name, source in (('plain', arguments.program), ('simd', arguments.simd_program)):
        text = read(source)
        if 'createPinkgen' not in text:
            fail(source + ' defines no createPinkgen')
        forms.append('  %s: function () {\n%s\n  return createPinkgen;\n  }' % (name, text))
    return 'var pinkgenForms = {\n' + ',\n'.join(forms) + '\n};'


def measure_worker(arguments):
    """The measuring worker's source: the measure inside a function of its
    own that returns its createPinkgenMeasure, as pinkgenMeasure, then
    measure-worker.js."""
    text = read(arguments.measure_program)
    if 'createPinkgenMeasure' not in text:
        fail(arguments.measure_program + ' defines no createPinkgenMeasure')
    return ('var pinkgenMeasure = function () {\n' + text + '\n  return createPinkgenMeasure;\n};\n' +
            read(arguments.measure_worker))


def worker_source(arguments):
    """The worker as it runs: the choice of the program's form
    (os/wasm_form.js), then worker.js, which asks it."""
    choice = read(arguments.form_choice)
    if 'function pinkgenForm(' not in choice:
        fail(arguments.form_choice + ' defines no pinkgenForm')
    return choice + '\n' + read(arguments.worker)


def inline(page, arguments):
    """The page with its style and scripts inside, and the worker's source
    (the program's two forms, then the worker) and the label track as JSON data, which a
    browser does not run. Returns the page and the Content-Security-Policy
    that allows exactly its inline style and scripts."""
    hashes = {'script': [], 'style': []}

    def digest(kind, text):
        value = base64.b64encode(hashlib.sha256(text.encode('utf-8')).digest()).decode('ascii')
        hashes[kind].append("'sha256-" + value + "'")

    style = read(arguments.style)
    if '</style' in style:
        fail(arguments.style + ' holds "</style"')
    link = '<link rel="stylesheet" href="style.css">'
    if link not in page:
        fail('the template has no ' + link)
    digest('style', style)
    page = page.replace(link, '<style>' + style + '</style>')

    # JSON with <, > and & as escapes: nothing in it can end the element.
    data = json.dumps({'worker': program_forms(arguments) + '\n' + worker_source(arguments),
                       'measureWorker': measure_worker(arguments),
                       'labels': read(arguments.labels)})
    data = data.replace('<', '\\u003c').replace('>', '\\u003e').replace('&', '\\u0026')
    for name in arguments.script:
        text = read(name)
        if '</script' in text.lower():
            fail(name + ' holds "</script"')
        tag = '<script src="%s"></script>' % name.rsplit('/', 1)[-1]
        if tag not in page:
            fail('the template has no ' + tag)
        digest('script', text)
        page = page.replace(tag, '<script>' + text + '</script>')
    page = page.replace('<!-- @EMBEDDED@ -->', '<script id="embedded" type="application/json">' + data + '</script>')
    if 'id="embedded"' not in page:
        fail('the template has no <!-- @EMBEDDED@ -->')
    # The program compiles its WebAssembly in a worker made from a Blob.
    policy = ("default-src 'none'; script-src " + ' '.join(hashes['script']) + " 'wasm-unsafe-eval'; " +
              'style-src ' + ' '.join(hashes['style']) + '; worker-src blob:; img-src data:')
    return page, policy


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('form', choices=['folder', 'single', 'worker'])
    parser.add_argument('--template')
    parser.add_argument('--readme')
    parser.add_argument('--checksum')
    parser.add_argument('--output', required=True)
    parser.add_argument('--style')
    parser.add_argument('--script', action='append', default=[])
    parser.add_argument('--worker')
    parser.add_argument('--form-choice')
    parser.add_argument('--program')
    parser.add_argument('--simd-program')
    parser.add_argument('--labels')
    parser.add_argument('--csp')
    parser.add_argument('--measure-worker')
    parser.add_argument('--measure-program')
    arguments = parser.parse_args()

    if arguments.form == 'worker':
        if not (arguments.worker and arguments.form_choice):
            fail('the worker needs --worker and --form-choice')
        with open(arguments.output, 'w', encoding='utf-8') as out:
            out.write(worker_source(arguments))
        return
    if not (arguments.template and arguments.readme and arguments.checksum):
        fail('a page needs --template, --readme and --checksum')
    pinned = read(arguments.checksum).split()[0] if read(arguments.checksum).split() else ''
    if not re.fullmatch(r'[0-9a-f]{64}', pinned):
        fail(arguments.checksum + ' holds no SHA-256')
    lines = read(arguments.readme).split('\n')
    facts, size = file_facts(lines)
    notes, rate = playing_notes(lines)
    page = fill(read(arguments.template), {
        'FILE_FACTS': facts,
        'DOWNLOAD_SIZE': size,
        'PINNED_SHA256': pinned,
        'BAND_TABLE': segment_table(lines),
        'PLAYING_NOTES': notes,
        'RATE_NOTE': rate,
    })
    if arguments.form == 'single':
        if not (arguments.style and arguments.script and arguments.worker and arguments.form_choice and
                arguments.program and arguments.simd_program and arguments.labels and arguments.csp and
                arguments.measure_worker and arguments.measure_program):
            fail('the single page needs --style, --script, --worker, --form-choice, --program, --simd-program, '
                 '--labels, --csp, --measure-worker and --measure-program')
        page, policy = inline(page, arguments)
        with open(arguments.csp, 'w', encoding='utf-8') as out:
            out.write(policy + '\n')
    else:
        page = page.replace('<!-- @EMBEDDED@ -->\n', '')
    with open(arguments.output, 'w', encoding='utf-8') as out:
        out.write(page)


if __name__ == '__main__':
    main()
