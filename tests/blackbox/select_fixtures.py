#!/usr/bin/env python3
"""Chooses the black-box fixture images from a Code One corpus and writes, beside each copied
image, its expected-result file; copies the module matrices of the chosen symbols as well.

usage: select_fixtures.py CORPUS_DIR OUT_DIR

Expected-result file NAME.txt beside NAME.bmp:
    tags TAG TAG ...
    symbol version=V header=N data=HEX box=L,T,W,H|none name=SYMBOL codewords=HEX
one `symbol` line per symbol the image holds, in any order.
"""
import json
import os
import shutil
import sys


def load_jsonl(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    images = [i for i in load_jsonl(os.path.join(corpus, 'images.jsonl'))
              if i['file'].endswith('.bmp')]
    symbols = load_jsonl(os.path.join(corpus, 'symbols.jsonl'))
    by_content = {(s['version'], s['dataHex'], s['header']): s for s in symbols}

    def size(image):
        return os.path.getsize(os.path.join(corpus, image['file']))

    def symbol_of(entry):
        return by_content[(entry['version'], entry['dataHex'], entry['header'])]

    def keys(image):
        tags = set(image['tags'])
        result = set()
        for entry in image['symbols']:
            s = symbol_of(entry)
            result.add('version:' + s['version'])
            result.update(t for t in s['tags'] if t.startswith('mode:'))
            result.update(t for t in s['tags'] if t in ('header', 'endofsymbol'))
            result.add('encoder:' + s['encoder'])
            if 'upright' in tags:
                form = [t for t in tags if t.startswith('format:')][0]
                result.add(form)
                result.add('upright:%s:%s' % (s['version'], s['encoder']))
                if form.startswith('format:bmp1'):
                    result.add('bit-image:' + s['version'])
            if 'rotate:90' in tags and s['version'] in 'ABCDE':
                result.add('rotate:' + s['version'])
        if 'colour' in tags:
            result.add('colour')
        return result

    chosen = [i for i in images
              if 'multi' in i['tags'] or 'drawn:zint' in i['tags']]
    covered = set().union(*(keys(i) for i in chosen))
    wanted = set().union(*(keys(i) for i in images
                           if not any(t.startswith('skew:') for t in i['tags'])))
    # Three colour images of the smallest versions.
    colour = sorted((i for i in images if 'colour' in i['tags']), key=size)[:3]
    chosen += colour
    covered |= set().union(*(keys(i) for i in colour))
    for key in sorted(wanted - covered):
        if key in covered:
            continue
        candidates = [i for i in images if key in keys(i) and i not in chosen
                      and not any(t.startswith('skew:') for t in i['tags'])]
        best = min(candidates, key=size)
        chosen.append(best)
        covered |= keys(best)

    os.makedirs(os.path.join(out, 'matrices'), exist_ok=True)
    total = 0
    for image in sorted(chosen, key=lambda i: i['file']):
        name = os.path.basename(image['file'])
        shutil.copyfile(os.path.join(corpus, image['file']), os.path.join(out, name))
        total += size(image)
        lines = ['tags ' + ' '.join(image['tags'])]
        for entry in image['symbols']:
            s = symbol_of(entry)
            box = ','.join(str(v) for v in entry['box']) if entry['box'] else 'none'
            lines.append('symbol version=%s header=%d data=%s box=%s name=%s codewords=%s' % (
                entry['version'], entry['header'], entry['dataHex'], box, s['name'],
                s['codewordsHex']))
            matrix = s['name'] + '.pbm'
            shutil.copyfile(os.path.join(corpus, 'matrices', matrix),
                            os.path.join(out, 'matrices', matrix))
        with open(os.path.join(out, os.path.splitext(name)[0] + '.txt'), 'w') as f:
            f.write('\n'.join(lines) + '\n')
    print('%d images, %d bytes; keys not covered: %s' % (
        len(chosen), total, sorted(wanted - covered)))


if __name__ == '__main__':
    main()
