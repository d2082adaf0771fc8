#!/usr/bin/env python3
"""Writes the benchmark archives into bench/data (git-ignored).

  small.zip, small.7z, small.tar.gz  200 000 small entries in 200 folders
  small-names.7z                     the same, solid, encrypted with names (password "password")
  small-nonsolid.7z                  the same, one block per file
  small-tree/                        the small entries as files (what the 7z benches compress)
  large.zip                          about 500 MB: compressible text and incompressible random data
  million.zip                        1 000 000 small entries in 1 000 folders (the growth of a listing)

Archives that exist are kept; pass --force to write them again.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, 'data')
SMALL_ENTRIES = 200_000
FOLDERS = 200
WORDS = ('archive entry folder stream header record block deflate store level '
         'method option update delete rename move extract listing bench peer').split()


def small_content(i):
    return ('entry %d ' % i + ' '.join(WORDS[(i + k) % len(WORDS)] for k in range(12)) + '\n').encode()


def small_name(i):
    return 'd%03d/file%06d.txt' % (i % FOLDERS, i)


def write_small_tree(root):
    """The small entries as files on disk (the source of the 7z and the tar.gz)."""
    if os.path.isdir(root) and sum(len(f) for _, _, f in os.walk(root)) == SMALL_ENTRIES:
        return
    shutil.rmtree(root, ignore_errors=True)
    for d in range(FOLDERS):
        os.makedirs(os.path.join(root, 'd%03d' % d))
    for i in range(SMALL_ENTRIES):
        with open(os.path.join(root, small_name(i)), 'wb') as f:
            f.write(small_content(i))


def make_small_zip(path):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(SMALL_ENTRIES):
            z.writestr(zipfile.ZipInfo(small_name(i), (2024, 1, 2, 3, 4, 6)), small_content(i),
                       compress_type=zipfile.ZIP_DEFLATED)


def make_million_zip(path):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        for i in range(1_000_000):
            z.writestr(zipfile.ZipInfo('m%03d/file%07d.txt' % (i % 1000, i), (2024, 1, 2, 3, 4, 6)),
                       small_content(i), compress_type=zipfile.ZIP_DEFLATED)


def make_small_7z(path, tree, options=('-mx=1', '-ms=on')):
    subprocess.run(['7z', 'a', '-bd', *options, path, '.'], cwd=tree, check=True,
                   stdout=subprocess.DEVNULL)


def make_small_tgz(path, tree):
    subprocess.run(['bsdtar', '-czf', path, '-C', tree, '.'], check=True)


def make_large_zip(path):
    """About 500 MB: 100 text files of 5 MB (deflated) and 60 random files of 6 MB (stored)."""
    rnd = random.Random(1234)
    line_words = [' '.join(rnd.choice(WORDS) for _ in range(14)) + '\n' for _ in range(2000)]
    with zipfile.ZipFile(path, 'w', allowZip64=True) as z:
        for i in range(100):
            text = ''.join(rnd.choice(line_words) for _ in range(5 * 1024 * 1024 // 100)).encode()
            z.writestr('text/part%03d.txt' % i, text, compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
        for i in range(60):
            z.writestr('random/blob%03d.bin' % i, os.urandom(6 * 1024 * 1024), compress_type=zipfile.ZIP_STORED)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--force', action='store_true', help='write every archive again')
    ap.add_argument('--data', default=DATA, help='output folder (default: bench/data)')
    args = ap.parse_args()
    os.makedirs(args.data, exist_ok=True)
    tree = os.path.join(args.data, 'small-tree')
    jobs = [
        ('small.zip', lambda p: make_small_zip(p)),
        ('small.7z', lambda p: (write_small_tree(tree), make_small_7z(p, tree))),
        ('small.tar.gz', lambda p: (write_small_tree(tree), make_small_tgz(p, tree))),
        ('small-names.7z', lambda p: (write_small_tree(tree),
                                      make_small_7z(p, tree, ('-mx=1', '-ms=on', '-mhe=on', '-ppassword')))),
        ('small-nonsolid.7z', lambda p: (write_small_tree(tree), make_small_7z(p, tree, ('-mx=1', '-ms=off')))),
        ('large.zip', lambda p: make_large_zip(p)),
        ('million.zip', lambda p: make_million_zip(p)),
    ]
    for name, make in jobs:
        path = os.path.join(args.data, name)
        if os.path.exists(path) and not args.force:
            print('kept', path)
            continue
        tmp = path + '.part'
        if os.path.exists(tmp):
            os.remove(tmp)
        print('writing', path, flush=True)
        make(tmp)
        os.replace(tmp, path)
    write_small_tree(tree)  # kept: the 7z benches compress it


if __name__ == '__main__':
    sys.exit(main())
