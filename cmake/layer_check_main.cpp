// The program that each layer check links: a layer's objects, all of them, and the layers it may
// use. It never runs; it exists so that the link resolves every reference the layer makes.
int main() { return 0; }
