// kavbuild (stand-in until written).
int main() { return 0; }
