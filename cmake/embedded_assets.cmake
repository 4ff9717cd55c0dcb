# The placeholder page is compressed with Brotli by the build and compiled in.
