"""python3 -m codeone.dask: see codeone.dask."""

import sys

if __name__ == "__main__":
    from codeone.dask import main

    sys.exit(main())
