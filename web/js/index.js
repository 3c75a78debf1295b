// The start page: shows what get_init gives.
'use strict';

(async () => {
  const status = document.getElementById('status');
  try {
    const init = await corvanaBridge.get_init();
    document.getElementById('app').textContent = init.app;
    document.getElementById('version').textContent = init.version;
    document.getElementById('brand').textContent = init.brand;
    document.getElementById('subnet').textContent = init.subnet;
    document.getElementById('types').textContent = String(init.device_types.length);
    document.body.dataset.ready = 'yes';
  } catch (error) {
    status.textContent = 'Greska: ' + error.message;
    document.body.dataset.ready = 'error';
  }
})();
