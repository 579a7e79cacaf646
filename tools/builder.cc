// kavbuild library (stand-in until written).
