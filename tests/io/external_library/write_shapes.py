"""Writes the shape functions of the test library to the file named by the
first argument: one function for every argument shape a library function may
have (up to four arguments, each a double or a text; five to sixteen doubles),
each with a double result (shape_<kinds>) and a text result
(shape_<kinds>_text), folding the arguments as external_test_library.c
describes."""
import itertools
import sys


def shapes():
    for n in range(0, 5):
        for kinds in itertools.product('rt', repeat=n):
            yield ''.join(kinds)
    for n in range(5, 17):
        yield 'r' * n


def main(path):
    out = ['/* Written by write_shapes.py. */', '#include <stdio.h>', '', '#include "external_test_library.h"', '']
    for s in shapes():
        params = ', '.join(('double a%d' if k == 'r' else 'const char* a%d') % i for i, k in enumerate(s)) or 'void'
        fold = ['  double acc = 0.0;']
        for i, k in enumerate(s):
            fold.append('  acc = acc * 3.0 + %s;' % ('a%d' % i if k == 'r' else 'text_value(a%d)' % i))
        name = 'shape_' + (s or 'none')
        body = '\n'.join(fold)
        out.append('EXPORT double %s(%s) {\n  ++lib_calls;\n%s\n  return acc;\n}\n' % (name, params, body))
        texts = ''.join('  append_text(a%d);\n' % i for i, k in enumerate(s) if k == 't')
        out.append('EXPORT const char* %s_text(%s) {\n  ++lib_calls;\n%s\n'
                   '  snprintf(lib_text, sizeof lib_text, "%%.17g", acc);\n%s  return lib_text;\n}\n'
                   % (name, params, body, texts))
    with open(path, 'w') as f:
        f.write('\n'.join(out))


if __name__ == '__main__':
    main(sys.argv[1])
