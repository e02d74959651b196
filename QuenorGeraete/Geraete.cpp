// Keeps the library non-empty before its first back end exists.
namespace pontivo::geraete { int bereit() { return 1; } }
