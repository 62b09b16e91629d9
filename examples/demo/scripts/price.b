// Called by demo.b with scriptexec("price", net, vatPercent).
main(net, vat) {
    return net + net * vat / 100;
}
