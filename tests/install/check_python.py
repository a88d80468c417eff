"""Run by check_install.cmake: the installed package is the one imported, and it reads a file."""

import sys

import codeone
import codeone.dask

prefix, sample = sys.argv[1:]
assert codeone.__file__.startswith(prefix), codeone.__file__
assert codeone.dask.__file__.startswith(prefix), codeone.dask.__file__
for symbol in codeone.read(sample):
    print(symbol.version, symbol.text)
