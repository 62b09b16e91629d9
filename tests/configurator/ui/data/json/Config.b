// The configuration event script: INIT when a configuration is made.
print('Config ' + getstring('QVSUBMITEVENT', '') + ' ' + getstring('QVSUBMITEVENTPAR1', ''));
