import { createRouter, createWebHashHistory } from 'vue-router'

export default createRouter({
  history: createWebHashHistory(),
  routes: [{ path: '/', name: 'Home', component: () => import('./views/HomeView.vue') }],
})
